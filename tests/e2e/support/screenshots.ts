// Screenshots for people to look at: full pages at the desktop window's width
// and a phone's, with animations stopped so two runs give the same picture.
// They land in test-results/e2e-web/screenshots/ (ignored by git) and are
// attached to the test's report.

import { join } from "node:path";
import type { Page, TestInfo } from "@playwright/test";

export const screenshotViewports = [
  { width: 1280, height: 820 },
  { width: 390, height: 844 },
] as const;

export const screenshotDir = join("test-results", "e2e-web", "screenshots");

/**
 * Takes `<name>-<width>.png` at each width and returns, per width, how far the
 * page's content reaches to the right (wider than the viewport means the page
 * scrolls sideways). The viewport is restored afterwards.
 */
export async function screenshotAtWidths(page: Page, testInfo: TestInfo, name: string): Promise<Map<number, number>> {
  const original = page.viewportSize();
  const scrollWidths = new Map<number, number>();
  for (const viewport of screenshotViewports) {
    await page.setViewportSize(viewport);
    await page.evaluate(() => document.fonts.ready);
    const path = join(screenshotDir, `${name}-${viewport.width}.png`);
    await page.screenshot({ path, fullPage: true, animations: "disabled" });
    await testInfo.attach(`${name}-${viewport.width}`, { path, contentType: "image/png" });
    scrollWidths.set(viewport.width, await page.evaluate(() => document.documentElement.scrollWidth));
  }
  if (original) await page.setViewportSize(original);
  return scrollWidths;
}
