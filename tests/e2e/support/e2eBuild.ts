// The build that the browser tests run against. It carries filing numbers of
// its own, so footers show every link they can have, and it goes to a folder
// of its own, so a test build never lands in dist/, which is shipped.

import { readBuildSettings, settingVariables } from "../../../ui/settings/buildSettings.ts";

export const e2eBuildEnv: Record<string, string> = {
  [settingVariables.siteBaseUrl]: "https://e2e.vessamo.example",
  [settingVariables.icpFilingText]: "京ICP备00000000号-1",
  [settingVariables.securityFilingText]: "京公网安备00000000000000号",
};

/** The settings the pages under test were built with. */
export const e2eSettings = readBuildSettings(e2eBuildEnv);

export const e2ePort = Number(process.env.VESSAMO_E2E_PORT ?? 4191);

/**
 * Output folder of the test build, relative to the repository root (ignored
 * by git); one per port, so that two suites on other ports never share it.
 */
export const e2eOutDir = e2ePort === 4191 ? "build-e2e-web" : `build-e2e-web-${e2ePort}`;

export const e2eBaseUrl = `http://127.0.0.1:${e2ePort}`;
