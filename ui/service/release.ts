import type { ReleaseInfo } from "../agent/ports/serviceRecords";

export const defaultInstallerPath = "/downloads/vessamo-windows-0.1.0-setup.exe";

/** Halves round up, as the card's sizes are written. */
function roundHalfUp(value: number): number {
  return Math.floor(value + 0.5);
}

/** KB below one MiB, else MB with one decimal; there is no GB step. */
export function formatSize(bytes: number): string {
  if (bytes < 1024 * 1024) return `${roundHalfUp(bytes / 1024)} KB`;
  return `${(roundHalfUp((bytes / (1024 * 1024)) * 10) / 10).toFixed(1)} MB`;
}

/** The record's path whenever it has one (an empty text counts), else the default installer. */
export function downloadTarget(release: ReleaseInfo | null): string {
  const path = release?.path;
  return path === undefined || path === null ? defaultInstallerPath : path;
}

/**
 * The metadata line, only for a record that names its version, size and
 * digest: a half-filled record would show a misleading "v · 0 KB".
 */
export function releaseMetaLine(release: ReleaseInfo | null): { versionLine: string; digest: string } | null {
  if (!release) return null;
  const { version, bytes, sha256 } = release;
  if (typeof version !== "string" || typeof bytes !== "number" || !Number.isFinite(bytes) || typeof sha256 !== "string") return null;
  return { versionLine: `v${version} · ${formatSize(bytes)}`, digest: `sha256 ${sha256.slice(0, 12)}` };
}

function isWebAddress(url: string): boolean {
  try {
    const { protocol } = new URL(url);
    return protocol === "http:" || protocol === "https:";
  } catch {
    return false;
  }
}

/**
 * The address the download link really carries. On the website a path stays relative
 * to the site. Inside the desktop host the document's origin is the host's private
 * one, which answers every unknown path with the interface document, so a user would
 * save that page under the installer's name: there the link goes to the site
 * (`siteBaseUrl`), and the host hands web addresses to the user's browser. Only web
 * addresses come out: a record is outside input, and a script address would run.
 */
export function downloadHref(target: string, insideHost: boolean, siteBaseUrl: string): string {
  const onSite = (path: string) => new URL(path, `${siteBaseUrl}/`).href;
  let resolved = "";
  try {
    resolved = onSite(target);
  } catch {
    // not an address at all: the default installer below
  }
  if (!isWebAddress(resolved)) return insideHost ? onSite(defaultInstallerPath) : defaultInstallerPath;
  return insideHost ? resolved : target;
}
