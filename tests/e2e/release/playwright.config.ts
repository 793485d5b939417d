// The release folder that `make release` wrote, served by the real service as a
// deployment serves it (VESSAMO_DOWNLOADS_DIR), with the interface in Chromium.
import { defineConfig } from "@playwright/test";
import { fileURLToPath } from "node:url";
import webSuite from "../../../playwright.config.ts";
import { e2eBuildEnv } from "../support/e2eBuild.ts";

const root = fileURLToPath(new URL("../../..", import.meta.url));
export const releasePort = Number(process.env.VESSAMO_E2E_RELEASE_PORT ?? 4195);
export const releaseDir = process.env.VESSAMO_E2E_RELEASE_DIR ?? "build/release";
const outDir = "build-e2e-release";
const dataDir = "build/e2e-release-data";

export default defineConfig({
  testDir: ".",
  outputDir: `${root}/test-results/e2e-release`,
  workers: 1,
  fullyParallel: false,
  forbidOnly: Boolean(process.env.CI),
  retries: 0,
  timeout: 60_000,
  reporter: [["list"]],
  use: { ...webSuite.use, baseURL: `http://127.0.0.1:${releasePort}`, acceptDownloads: true },
  webServer: {
    command:
      `test -f ${releaseDir}/latest.json || { echo "no ${releaseDir}/latest.json: run make release" >&2; exit 1; }; ` +
      `npx vite build --outDir ${outDir} --logLevel warn && rm -rf ${dataDir} && exec build/service/vessamo-service`,
    cwd: root,
    url: `http://127.0.0.1:${releasePort}/api/payment/readiness`,
    env: {
      ...(process.env as Record<string, string>),
      ...e2eBuildEnv,
      VESSAMO_PORT: String(releasePort),
      VESSAMO_DIST_DIR: outDir,
      VESSAMO_DATA_DIR: dataDir,
      VESSAMO_DOWNLOADS_DIR: releaseDir,
    },
    reuseExistingServer: false,
    timeout: 180_000,
    stdout: "ignore",
    stderr: "pipe",
  },
});
