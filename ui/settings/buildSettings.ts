// Build-time settings of the interface and the site. They are read from the
// environment when Vite builds, so one source tree serves the website, the
// desktop host and local test builds.

export interface BuildSettings {
  /** Base address of the Vessamo service; empty means the document's own origin. */
  serviceBaseUrl: string;
  /** The site's absolute address, scheme and host, without a trailing slash. */
  siteBaseUrl: string;
  icpFilingText: string;
  icpRegistryUrl: string;
  securityFilingText: string;
  securityRegistryUrl: string;
}

export const settingVariables: Record<keyof BuildSettings, string> = {
  serviceBaseUrl: "VESSAMO_SERVICE_BASE_URL",
  siteBaseUrl: "VESSAMO_SITE_BASE_URL",
  icpFilingText: "VESSAMO_ICP_FILING_TEXT",
  icpRegistryUrl: "VESSAMO_ICP_REGISTRY_URL",
  securityFilingText: "VESSAMO_SECURITY_FILING_TEXT",
  securityRegistryUrl: "VESSAMO_SECURITY_REGISTRY_URL",
};

export const defaultBuildSettings: BuildSettings = {
  serviceBaseUrl: "",
  // A reserved example domain: a build that forgets to name its site never
  // points crawlers at somebody else's.
  siteBaseUrl: "https://vessamo.example",
  icpFilingText: "",
  icpRegistryUrl: "https://beian.miit.gov.cn/",
  securityFilingText: "",
  securityRegistryUrl: "https://beian.mps.gov.cn/",
};

function trimTrailingSlashes(value: string): string {
  return value.replace(/\/+$/, "");
}

function requireHttpUrl(name: string, value: string): void {
  let url: URL;
  try {
    url = new URL(value);
  } catch {
    throw new Error(`${name} must be an absolute http(s) address, got "${value}"`);
  }
  if (url.protocol !== "http:" && url.protocol !== "https:") {
    throw new Error(`${name} must be an absolute http(s) address, got "${value}"`);
  }
}

/** Reads the settings from an environment map; unset or blank variables take their defaults. */
export function readBuildSettings(env: Record<string, string | undefined>): BuildSettings {
  const settings = { ...defaultBuildSettings };
  for (const key of Object.keys(settingVariables) as (keyof BuildSettings)[]) {
    const raw = env[settingVariables[key]];
    if (raw !== undefined && raw.trim() !== "") settings[key] = raw.trim();
  }
  settings.siteBaseUrl = trimTrailingSlashes(settings.siteBaseUrl);
  settings.serviceBaseUrl = trimTrailingSlashes(settings.serviceBaseUrl);
  requireHttpUrl(settingVariables.siteBaseUrl, settings.siteBaseUrl);
  if (settings.serviceBaseUrl !== "") requireHttpUrl(settingVariables.serviceBaseUrl, settings.serviceBaseUrl);
  return settings;
}
