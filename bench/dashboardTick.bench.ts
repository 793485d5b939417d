// Prints the page's scripting time per second while the countdown runs, from
// Chromium's own performance counters (ScriptDuration, TaskDuration), with the
// coach animating and with low motion on. Serves dist/ on loopback.
import { chromium } from "@playwright/test";
import { it } from "vitest";
import { chromiumArgs, chromiumExecutable } from "../tests/e2e/support/chromium";
import { preview } from "vite";

const seconds = 30;

it("scripting per countdown tick", async () => {
  const server = await preview({ preview: { host: "127.0.0.1", port: 0 }, logLevel: "silent" });
  const address = server.httpServer.address();
  const origin = `http://127.0.0.1:${typeof address === "object" && address ? address.port : 0}`;
  const browser = await chromium.launch({
    executablePath: chromiumExecutable,
    args: chromiumArgs,
  });
  try {
    for (const lowMotion of [false, true]) {
      const page = await browser.newPage({ viewport: { width: 1280, height: 820 } });
      await page.route("**/api/**", (route) => route.fulfill({ status: 200, contentType: "application/json", body: "{}" }));
      await page.route("**/downloads/latest.json", (route) => route.fulfill({ status: 200, contentType: "application/json", body: "{}" }));
      await page.addInitScript((low) => localStorage.setItem("vessamo_low_motion_enabled", String(low)), lowMotion);
      await page.goto(`${origin}/`);
      await page.locator(".timer-ring span").waitFor();
      const session = await page.context().newCDPSession(page);
      await session.send("Performance.enable");
      const read = async () => {
        const { metrics } = (await session.send("Performance.getMetrics")) as { metrics: { name: string; value: number }[] };
        const value = (name: string) => metrics.find((metric) => metric.name === name)?.value ?? 0;
        return { script: value("ScriptDuration"), task: value("TaskDuration"), layout: value("LayoutDuration"), style: value("RecalcStyleDuration") };
      };
      const before = await read();
      const textBefore = await page.locator(".timer-ring span").textContent();
      await page.waitForTimeout(seconds * 1000);
      const after = await read();
      const textAfter = await page.locator(".timer-ring span").textContent();
      const perSecond = (key: keyof typeof before) => (((after[key] - before[key]) * 1000) / seconds).toFixed(2);
      console.log(
        `countdown ${textBefore} -> ${textAfter} over ${seconds} s, low motion ${lowMotion ? "on" : "off"}: ` +
          `scripting ${perSecond("script")} ms/s, style ${perSecond("style")} ms/s, layout ${perSecond("layout")} ms/s, all main-thread tasks ${perSecond("task")} ms/s`,
      );
      await page.close();
    }
  } finally {
    await browser.close();
    await new Promise<void>((resolve) => server.httpServer.close(() => resolve()));
  }
});
