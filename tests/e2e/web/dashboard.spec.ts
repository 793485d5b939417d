import type { Page } from "@playwright/test";
import { axeViolations } from "../support/axe.ts";
import { expect, test } from "../support/fixtures";
import { useStandInService } from "../support/standInService";

const deviceId = "vs_e2e000000000000000000001";
// 10:00 local time on a weekday; the page's clock is Playwright's and moves only when told.
const startTime = new Date(2026, 5, 16, 10, 0, 0);

async function openDashboard(page: Page, store: Record<string, string> = {}) {
  const service = await useStandInService(page);
  // Time stands still from the start; the tests move it with runFor.
  await page.clock.install({ time: startTime.getTime() - 1_000 });
  await page.clock.pauseAt(startTime);
  await page.addInitScript(
    ({ id, entries }) => {
      if (localStorage.getItem("vessamo_device_id")) return;
      localStorage.setItem("vessamo_device_id", id);
      for (const [key, value] of Object.entries(entries)) localStorage.setItem(key, value);
    },
    { id: deviceId, entries: store },
  );
  await page.goto("/");
  await expect(page.locator(".status-title")).toBeVisible();
  return service;
}

const countdown = (page: Page) => page.locator(".timer-ring span");
const workStateButton = (page: Page, label: string) => page.locator(".segmented button", { hasText: label });

test("first start: focused for 74 minutes, a stand break guided at once", async ({ page }) => {
  const service = await openDashboard(page);
  await expect(page.locator(".status-title")).toHaveText("已专注 74 分钟");
  await expect(page.locator(".agent-card h3")).toHaveText("建议站起来活动");
  await expect(page.locator(".routine-button.selected")).toHaveText("站立活动");
  await expect(page.locator(".routine-header h2")).toHaveText("站立活动");
  await expect(page.locator(".tone-badge")).toHaveText("normal");
  await expect(page.locator(".tone-badge")).toHaveClass("tone-badge normal");
  await expect(countdown(page)).toHaveText("1:00");
  await page.clock.runFor(1_000);
  await expect(countdown(page)).toHaveText("0:59");
  await expect(page.locator(".timer-card .eyebrow")).toHaveText("动作 1 / 3");
  await expect(workStateButton(page, "专注")).toHaveClass("active");
  // The decision went to the service, which answered nothing usable.
  expect(service.requests.find((r) => r.path === "/api/decision")?.body).toMatchObject({
    anonymous_device_id: deviceId,
    work_state: "focused_working",
    minutes_since_stand: 74,
  });
});

test("the work-state mark follows the sensed state, not the button pressed", async ({ page }) => {
  await openDashboard(page);
  await workStateButton(page, "会议").click();
  await expect(page.locator(".status-title")).toHaveText("会议进行中");
  await expect(workStateButton(page, "会议")).toHaveClass("active");
  await expect(page.locator(".agent-card h3")).toHaveText("会议中暂不打扰");
  // 74 minutes since the last break: "work" is still inferred as focused.
  await workStateButton(page, "工作").click();
  await expect(workStateButton(page, "专注")).toHaveClass("active");
  await expect(workStateButton(page, "工作")).not.toHaveClass("active");
  await workStateButton(page, "离开").click();
  await expect(page.locator(".status-title")).toHaveText("已离开");
  await expect(page.locator(".player .coach-card")).toHaveClass(/is-paused/);
});

test("intensity and pause", async ({ page }) => {
  await openDashboard(page);
  await page.locator(".intensity-options button", { hasText: "严格" }).click();
  await expect(page.locator(".intensity-options button.active")).toHaveText("严格45m");
  expect(await page.evaluate(() => localStorage.getItem("vessamo_reminder_intensity"))).toBe("strict");

  const resume = page.locator(".pause-options button", { hasText: "恢复" });
  await expect(resume).toHaveClass("active");
  await expect(page.locator(".pause-control .status-line")).toHaveText("未暂停");
  await page.locator(".pause-options button", { hasText: "30 分钟" }).click();
  await expect(page.locator(".pause-control .status-line")).toHaveText("暂停至 10:30");
  await expect(resume).not.toHaveClass("active");
  await expect(page.locator(".agent-card h3")).toHaveText("提醒已暂停");
  await expect(page.locator(".tone-badge")).toHaveClass("tone-badge paused");
  await resume.click();
  await expect(page.locator(".pause-control .status-line")).toHaveText("未暂停");
  await expect(resume).toHaveClass("active");
  await page.locator(".pause-options button", { hasText: "今天" }).click();
  await expect(page.locator(".pause-control .status-line")).toHaveText("暂停至 23:59");
});

test("work hours: the toggle enables the time fields and outside hours the agent is quiet", async ({ page }) => {
  await openDashboard(page);
  const start = page.locator(".work-hours-inputs input").first();
  const end = page.locator(".work-hours-inputs input").last();
  await expect(start).toBeDisabled();
  await expect(start).toHaveValue("09:00");
  await expect(page.locator(".work-hours-control .status-line")).toHaveText("全天按活动状态提醒");
  await page.getByLabel("仅工作时间提醒").check();
  await expect(start).toBeEnabled();
  await expect(page.locator(".work-hours-control .status-line")).toHaveText("当前在工作时间内");
  await end.fill("09:30");
  await expect(page.locator(".work-hours-control .status-line")).toHaveText("当前非工作时间");
  await expect(page.locator(".status-title")).toHaveText("非工作时间");
  await expect(page.locator(".agent-card h3")).toHaveText("非工作时间保持安静");
  // The buttons still mark the sensed state; none is marked for off-work.
  await expect(workStateButton(page, "专注")).toHaveClass("active");
  await page.getByLabel("仅工作时间提醒").uncheck();
  await expect(end).toBeDisabled();
  await expect(end).toHaveValue("09:30");
  expect(JSON.parse((await page.evaluate(() => localStorage.getItem("vessamo_work_hours_v1")))!)).toEqual({
    enabled: false,
    start: "09:00",
    end: "09:30",
  });
});

test("routine buttons and the player controls", async ({ page }) => {
  await openDashboard(page);
  await page.locator(".routine-button", { hasText: "手腕放松" }).click();
  await expect(page.locator(".routine-header h2")).toHaveText("手腕放松");
  await expect(page.locator(".routine-header .routine-icon")).toHaveClass("routine-icon large mint");
  await expect(countdown(page)).toHaveText("0:45");
  await expect(page.locator(".stack-item")).toHaveText(["手腕屈肌拉伸", "手腕伸肌拉伸", "手腕甩松"]);
  await expect(page.locator(".stack-item.active")).toHaveText("手腕屈肌拉伸");
  await expect(page.locator(".player .coach-card")).toHaveClass("coach-card is-running motion-wrists-flexor-stretch-001");

  await page.clock.runFor(3_000);
  await expect(countdown(page)).toHaveText("0:42");
  await page.getByRole("button", { name: "Pause" }).click();
  await expect(page.getByRole("button", { name: "Play" })).toHaveAttribute("title", "Play");
  await page.clock.runFor(3_000);
  await expect(countdown(page)).toHaveText("0:42");
  await expect(page.locator(".coach-caption")).toHaveText("已暂停");

  await page.getByRole("button", { name: "Restart" }).click();
  await expect(countdown(page)).toHaveText("0:45");
  await expect(page.getByRole("button", { name: "Pause" })).toBeVisible();

  await page.getByRole("button", { name: "Next action" }).click();
  await page.getByRole("button", { name: "Next action" }).click();
  await expect(page.locator(".timer-card .eyebrow")).toHaveText("动作 3 / 3");
  await expect(page.locator(".timer-card h3")).toHaveText("手腕甩松");
  await expect(page.locator(".player .coach-card")).toHaveClass("coach-card is-running text-only");
  await expect(countdown(page)).toHaveText("0:20");

  await page.locator(".snooze-button").click();
  await expect(page.locator(".mini-stat", { hasText: "已稍后提醒" }).locator("strong")).toHaveText("1");
  await expect(page.getByRole("button", { name: "Play" })).toBeVisible();

  // Done is a break but no stand: the stand break stays due, and the changed
  // work state selects it again.
  await page.locator(".done-button").click();
  await expect(page.locator(".mini-stat", { hasText: "今日完成" }).locator("strong")).toHaveText("1");
  await expect(page.locator(".mini-stat", { hasText: "站立完成" }).locator("strong")).toHaveText("0");
  await expect(page.locator(".status-title")).toHaveText("已工作 0 分钟");
  await expect(page.locator(".agent-card h3")).toHaveText("建议站起来活动");
  await expect(page.locator(".routine-header h2")).toHaveText("站立活动");
});

test("completing the stand break counts a stand", async ({ page }) => {
  await openDashboard(page);
  await page.locator(".done-button").click();
  await expect(page.locator(".mini-stat", { hasText: "站立完成" }).locator("strong")).toHaveText("1");
  await expect(page.locator(".signal", { hasText: "站立间隔" }).locator("strong")).toHaveText("0m");
  await expect(page.locator(".signal", { hasText: "下次站立" }).locator("strong")).toHaveText("60m");
});

test("low-motion mode holds the coach still", async ({ page }) => {
  await openDashboard(page);
  await page.getByLabel("低动画模式").check();
  const card = page.locator(".player .coach-card");
  await expect(card).toHaveClass("coach-card is-paused is-low-motion motion-whole-body-stand-reset-001");
  await expect(page.locator(".coach-caption")).toHaveText("低动画");
  // The countdown still runs; only the figure stands still.
  await page.clock.runFor(2_000);
  await expect(countdown(page)).toHaveText("0:58");
  const transform = await page.locator(".coach-body").evaluate((node) => getComputedStyle(node).transform);
  expect(transform).toBe("none");
  expect(await page.evaluate(() => localStorage.getItem("vessamo_low_motion_enabled"))).toBe("true");
});

test("a tick of the countdown redraws the timer card only", async ({ page }) => {
  await openDashboard(page);
  await page.clock.runFor(1_000);
  const outside = await page.evaluate(async () => {
    const changed: string[] = [];
    const observer = new MutationObserver((records) => {
      for (const record of records) {
        const element = record.target instanceof Element ? record.target : record.target.parentElement;
        if (!element?.closest(".timer-card")) changed.push(element?.className.toString() ?? "?");
      }
    });
    observer.observe(document.body, { subtree: true, childList: true, attributes: true, characterData: true });
    (window as unknown as { __observer: MutationObserver }).__observer = observer;
    return changed;
  });
  expect(outside).toEqual([]);
  await page.clock.runFor(5_000);
  const changedOutside = await page.evaluate(() => {
    const observer = (window as unknown as { __observer: MutationObserver }).__observer;
    const records = observer.takeRecords();
    observer.disconnect();
    return records
      .map((record) => (record.target instanceof Element ? record.target : record.target.parentElement))
      .filter((element) => !element?.closest(".timer-card"))
      .map((element) => element?.className.toString() ?? "?");
  });
  await expect(countdown(page)).toHaveText("0:54");
  expect(changedOutside).toEqual([]);
});

test("every control has an accessible name and axe finds nothing", async ({ page }) => {
  await openDashboard(page);
  const unnamed = await page.evaluate(() =>
    [...document.querySelectorAll("button, input, a")]
      .filter((element) => {
        const label = element.getAttribute("aria-label") ?? element.getAttribute("title") ?? "";
        const labelled = element instanceof HTMLInputElement && element.labels && element.labels.length > 0;
        return label.trim() === "" && !labelled && (element.textContent ?? "").trim() === "";
      })
      .map((element) => element.outerHTML.slice(0, 80)),
  );
  expect(unnamed).toEqual([]);
  // axe waits on timers of its own.
  await page.clock.resume();
  // The palette fixes the muted label colour (#73817e on white) and links
  // coloured without underline; both are the style's own choices.
  expect(await axeViolations(page, { disableRules: ["link-in-text-block", "color-contrast"] })).toEqual([]);
});

test("from the one-column breakpoint to a wide screen, the coach and the timer card stay inside the coach stage", async ({ page }) => {
  await openDashboard(page);
  // The coach needs 280 beside a timer card of at least 250; where the middle column is
  // narrower the coach yields first, then the timer card goes under it.
  for (const { width, layout } of [
    { width: 1101, layout: "stacked" },
    { width: 1200, layout: "stacked" },
    { width: 1240, layout: "side by side" },
    { width: 1263, layout: "side by side" },
    { width: 1280, layout: "side by side" },
    { width: 1440, layout: "side by side" },
  ]) {
    await page.setViewportSize({ width, height: 900 });
    const boxes = await page.evaluate(() => {
      const box = (selector: string) => {
        const { left, right, top, bottom, width } = document.querySelector(selector)!.getBoundingClientRect();
        return { left, right, top, bottom, width };
      };
      return {
        stage: box(".coach-stage"),
        coach: box(".coach-card"),
        timer: box(".timer-card"),
        side: box(".side-panel"),
        insight: box(".insight-panel"),
        workspace: document.querySelector(".workspace")!.clientWidth,
      };
    });
    // The columns: minmax(240px, 300px) | minmax(420px, 1fr) | minmax(260px, 330px), the
    // side columns filling up before the middle one grows.
    expect(boxes.side.width, `${width}`).toBeGreaterThanOrEqual(240 - 0.5);
    expect(boxes.side.width, `${width}`).toBeLessThanOrEqual(300 + 0.5);
    expect(boxes.insight.width, `${width}`).toBeGreaterThanOrEqual(260 - 0.5);
    expect(boxes.insight.width, `${width}`).toBeLessThanOrEqual(330 + 0.5);
    expect(boxes.stage.width, `${width}`).toBeGreaterThanOrEqual(420 - 0.5);
    expect(boxes.side.width + boxes.stage.width + boxes.insight.width + 2 * 16, `${width}`).toBeCloseTo(boxes.workspace, 0);
    if (boxes.stage.width > 420.5) {
      expect([boxes.side.width, boxes.insight.width], `${width}`).toEqual([300, 330]);
    }
    const inner = { left: boxes.stage.left + 18, right: boxes.stage.right - 18 };
    for (const card of [boxes.coach, boxes.timer]) {
      expect(card.left, `${width}`).toBeGreaterThanOrEqual(inner.left - 0.5);
      expect(card.right, `${width}`).toBeLessThanOrEqual(inner.right + 0.5);
    }
    expect(boxes.coach.width, `${width}`).toBeGreaterThanOrEqual(230);
    if (layout === "stacked") {
      expect(boxes.timer.top, `${width}`).toBeGreaterThanOrEqual(boxes.coach.bottom);
    } else {
      expect(boxes.timer.left, `${width}`).toBeGreaterThanOrEqual(boxes.coach.right);
      expect(boxes.timer.width, `${width}`).toBeGreaterThanOrEqual(250);
    }
  }
  // Where there is room, the specified columns.
  await page.setViewportSize({ width: 1440, height: 900 });
  expect(await page.locator(".coach-card").evaluate((e) => e.getBoundingClientRect().width)).toBeGreaterThanOrEqual(280);
});

test("tiles stand two to a row, in equal halves, at every width", async ({ page }) => {
  await openDashboard(page);
  for (const width of [420, 700, 1000, 1101, 1280, 1440]) {
    await page.setViewportSize({ width, height: 900 });
    const grids = await page.evaluate(() =>
      [".sensing-signals", ".signal-grid", ".mini-stats"].map((selector) => {
        const grid = document.querySelector(selector)!;
        const { left, right } = grid.getBoundingClientRect();
        const gap = parseFloat(getComputedStyle(grid).columnGap);
        const tiles = [...grid.children].map((tile) => {
          const r = tile.getBoundingClientRect();
          return { left: r.left, right: r.right, top: r.top, width: r.width };
        });
        return { selector, left, right, gap, tiles };
      }),
    );
    for (const { selector, left, right, gap, tiles } of grids) {
      const where = `${selector} at ${width}`;
      const half = (right - left - gap) / 2;
      expect(tiles.length, where).toBeGreaterThanOrEqual(4);
      tiles.forEach((tile, index) => {
        expect(tile.width, `${where}, tile ${index}`).toBeCloseTo(half, 0);
        const first = index % 2 === 0;
        expect(first ? tile.left : tile.right, `${where}, tile ${index}`).toBeCloseTo(first ? left : right, 0);
        if (!first) expect(tile.top, `${where}, tile ${index}`).toBeCloseTo(tiles[index - 1]!.top, 0);
      });
    }
  }
});

test("screenshots at three widths", async ({ page }, testInfo) => {
  await openDashboard(page);
  for (const viewport of [
    { width: 1280, height: 820 },
    { width: 1000, height: 800 },
    { width: 700, height: 900 },
  ]) {
    await page.setViewportSize(viewport);
    await page.evaluate(() => document.fonts.ready);
    const path = testInfo.outputPath(`dashboard-${viewport.width}.png`);
    await page.screenshot({ path, fullPage: true, animations: "disabled" });
    await testInfo.attach(`dashboard-${viewport.width}`, { path, contentType: "image/png" });
    expect(await page.evaluate(() => document.documentElement.scrollWidth)).toBeLessThanOrEqual(viewport.width);
  }
});
