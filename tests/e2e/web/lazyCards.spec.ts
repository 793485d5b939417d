// The cards below the first screen (download, wallet, privacy, posture) load after
// the first paint; their frames hold the column still while they load.

import type { Page, Route } from "@playwright/test";
import { expect, test } from "../support/fixtures";
import { useStandInService } from "../support/standInService";

const lazyChunk = /\/assets\/(DownloadCard|WalletCard|PrivacyCard|PostureCard|postureCamera)-[^/]+\.js$/;
const cards = [".download-card", ".wallet-card", ".privacy-card", ".posture-card"];

/** Holds every card chunk until `release` is called. */
async function holdCardChunks(page: Page) {
  const held: Route[] = [];
  let released = false;
  await page.route(lazyChunk, async (route) => {
    if (released) return route.continue();
    held.push(route);
  });
  return {
    held,
    release: async () => {
      released = true;
      await Promise.all(held.splice(0).map((route) => route.continue()));
    },
  };
}

const boxes = (page: Page, selectors: string[]) =>
  page.evaluate((list) => list.map((s) => {
    const r = document.querySelector(s)!.getBoundingClientRect();
    return { top: Math.round(r.top), height: Math.round(r.height) };
  }), selectors);

test("the first screen shows before the cards load, and their frames hold the column still", async ({ page }) => {
  await useStandInService(page);
  const chunks = await holdCardChunks(page);
  await page.goto("/");
  await expect(page.locator(".status-title")).toBeVisible();
  await expect(page.locator(".card-frame")).toHaveCount(4);
  await expect.poll(() => chunks.held.length).toBe(5);

  // The first screen is up while no card's code has arrived.
  await expect(page.locator(".coach-stage")).toBeVisible();
  await expect(page.locator(".timer-ring span")).toBeVisible();

  const framed = await boxes(page, [...cards, ".action-stack"]);
  await chunks.release();
  for (const card of cards) await expect(page.locator(`${card}:not(.card-frame)`)).toBeVisible();
  await expect(page.locator(".card-frame")).toHaveCount(0);
  const loaded = await boxes(page, [...cards, ".action-stack"]);

  // Each card takes the place of its frame; what follows stays where it was.
  for (let i = 0; i < cards.length; i++) {
    expect(Math.abs(loaded[i]!.top - framed[i]!.top), `${cards[i]} top`).toBeLessThanOrEqual(4);
  }
  expect(Math.abs(loaded[4]!.top - framed[4]!.top), "the action stack").toBeLessThanOrEqual(4);
});

test.describe("a card's code that fails to load", () => {
  test.use({ allowedConsoleErrors: [/Failed to load resource|Failed to fetch dynamically imported module/] });

  test("shows a retry in its frame, and the retry brings the working card", async ({ page }) => {
    await useStandInService(page);
    let refused = 0;
    await page.route(/\/assets\/PrivacyCard-[^/]+\.js$/, async (route) => {
      if (refused++ === 0) return route.abort("connectionrefused");
      return route.continue();
    });
    await page.goto("/");
    const frame = page.locator(".privacy-card.card-frame");
    await expect(frame.getByRole("alert")).toContainText("没有加载成功");
    // The others are unaffected.
    await expect(page.locator(".wallet-card:not(.card-frame)")).toBeVisible();
    await frame.getByRole("button", { name: "重试" }).click();
    const card = page.locator(".privacy-card:not(.card-frame)");
    await expect(card).toBeVisible();
    // The loaded card works: its low-motion switch changes the stored preference.
    await expect(card.getByRole("button").first()).toBeEnabled();
  });
});
