// Browser end-to-end tests: Playwright driving Debian's Chromium against the
// interface built with test settings and served on loopback. Specs live in
// tests/e2e/web/ and import test/expect from tests/e2e/support/fixtures.ts.

import { defineConfig } from "@playwright/test";
import { chromiumArgs, chromiumExecutable } from "./tests/e2e/support/chromium.ts";
import { e2eBaseUrl, e2eBuildEnv, e2eOutDir, e2ePort } from "./tests/e2e/support/e2eBuild.ts";

export default defineConfig({
  testDir: "tests/e2e/web",
  // Per port, like the build: a second suite on another port never wipes this one's results.
  outputDir: e2ePort === 4191 ? "test-results/e2e-web" : `test-results/e2e-web-${e2ePort}`,
  // Two cores are shared by the build, the server and the browser.
  workers: 1,
  fullyParallel: false,
  forbidOnly: Boolean(process.env.CI),
  retries: 0,
  timeout: 30_000,
  reporter: [["list"]],
  use: {
    baseURL: e2eBaseUrl,
    browserName: "chromium",
    viewport: { width: 1280, height: 820 },
    locale: "zh-CN",
    launchOptions: {
      // Debian's Chromium; Playwright never downloads a browser of its own here.
      executablePath: chromiumExecutable,
      args: chromiumArgs,
    },
    trace: "retain-on-failure",
    screenshot: "only-on-failure",
  },
  webServer: {
    // Builds first so that the suite always runs against the current tree.
    command:
      `npx vite build --outDir ${e2eOutDir} --logLevel warn && ` +
      `npx vite preview --outDir ${e2eOutDir} --host 127.0.0.1 --port ${e2ePort} --strictPort --bypass-lock`,
    url: `${e2eBaseUrl}/`,
    env: { ...(process.env as Record<string, string>), ...e2eBuildEnv },
    reuseExistingServer: false,
    timeout: 180_000,
    stdout: "ignore",
    stderr: "pipe",
  },
});
