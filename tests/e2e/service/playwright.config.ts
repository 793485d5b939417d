// Browser end-to-end tests against the real service: the interface is built with the
// test settings and served by the service itself (sandbox payments on, a fresh embedded
// database per run), so every request of the page reaches the real API.
import { defineConfig } from "@playwright/test";
import { fileURLToPath } from "node:url";
import webSuite from "../../../playwright.config.ts";
import { e2eBuildEnv } from "../support/e2eBuild.ts";

const root = fileURLToPath(new URL("../../..", import.meta.url));
export const servicePort = Number(process.env.VESSAMO_E2E_SERVICE_PORT ?? 4193);
const outDir = "build-e2e-service";
const dataDir = "build/e2e-service-data";
// A published installer, so that the release card reads a real record.
const downloadsDir = "build/e2e-service-downloads";
const installer = `${downloadsDir}/vessamo-windows-0.1.0-setup.exe`;

export default defineConfig({
  testDir: ".",
  outputDir: `${root}/test-results/e2e-service`,
  workers: 1,
  fullyParallel: false,
  forbidOnly: Boolean(process.env.CI),
  retries: 0,
  timeout: 45_000,
  reporter: [["list"]],
  // The same browser and page settings as the static-build suite, on the service's address.
  use: { ...webSuite.use, baseURL: `http://127.0.0.1:${servicePort}` },
  webServer: {
    command:
      `npx vite build --outDir ${outDir} --logLevel warn && rm -rf ${dataDir} ${downloadsDir} && ` +
      `mkdir -p ${downloadsDir} && head -c 87654321 /dev/zero > ${installer} && ` +
      `exec build/service/vessamo-service`,
    cwd: root,
    url: `http://127.0.0.1:${servicePort}/api/payment/readiness`,
    env: {
      ...(process.env as Record<string, string>),
      ...e2eBuildEnv,
      VESSAMO_PORT: String(servicePort),
      VESSAMO_DIST_DIR: outDir,
      VESSAMO_DATA_DIR: dataDir,
      VESSAMO_DOWNLOADS_DIR: downloadsDir,
      VESSAMO_PAYMENT_SANDBOX: "on",
    },
    reuseExistingServer: false,
    timeout: 180_000,
    stdout: "ignore",
    stderr: "pipe",
  },
});
