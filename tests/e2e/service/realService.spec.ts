// The interface in Chromium against the real service (sandbox payments on); nothing in
// the browser is replaced.
import { execFileSync } from "node:child_process";
import { readFileSync } from "node:fs";
import type { APIRequestContext, Page } from "@playwright/test";
import { expect, test } from "../support/fixtures";

// 10:00 on a weekday, Shanghai time; the page's clock moves only when told.
const startTime = new Date("2026-06-16T02:00:00Z");

async function open(page: Page, deviceId: string, pauseClock = true) {
  if (pauseClock) {
    await page.clock.install({ time: startTime.getTime() - 1_000 });
    await page.clock.pauseAt(startTime);
  }
  await page.addInitScript((id) => {
    if (!localStorage.getItem("vessamo_device_id")) localStorage.setItem("vessamo_device_id", id);
  }, deviceId);
  await page.goto("/");
  await expect(page.locator(".privacy-card code")).toHaveText(deviceId);
}

async function serverData(request: APIRequestContext, deviceId: string) {
  const response = await request.post("/api/privacy/export", { data: { anonymous_device_id: deviceId } });
  expect(response.status()).toBe(200);
  return (await response.json()).data;
}

const heldCount = (data: { events: unknown[]; decisions: unknown[]; consents: unknown[]; device: unknown }) =>
  data.events.length + data.decisions.length + data.consents.length + (data.device ? 1 : 0);

test.use({ timezoneId: "Asia/Shanghai" });

test("with sync on, 完成 and 稍后 are stored, exported and deleted with the right count", async ({ page, request }) => {
  const deviceId = "vs_e2e0000000000000000a0001";
  await open(page, deviceId);
  const events = page.waitForResponse((r) => r.url().endsWith("/api/events") && r.status() === 201);
  await page.locator(".done-button").click();
  await events;
  const snoozed = page.waitForResponse((r) => r.url().endsWith("/api/events") && r.status() === 201);
  await page.locator(".snooze-button").click();
  await snoozed;

  const message = page.locator(".privacy-card .desktop-message").first();
  const download = page.waitForEvent("download");
  await page.getByRole("button", { name: "导出服务端健康数据" }).click();
  const file = await download;
  expect(file.suggestedFilename()).toMatch(/^vessamo-server-data-\d{4}-\d{2}-\d{2}\.json$/);
  const exported = JSON.parse(readFileSync((await file.path())!, "utf8"));
  await expect(message).toHaveText("服务端健康数据已导出。支付订单和积分流水会按订单履约要求保留。");
  expect(exported.anonymous_device_id).toBe(deviceId);
  expect(exported.events.map((e: { event_type: string }) => e.event_type)).toEqual(["routine_completed", "routine_snoozed"]);
  expect(exported.events[0].payload).toMatchObject({ actionIndex: 0 });
  expect(exported.events[1].payload).toHaveProperty("remainingSeconds");
  expect(exported.decisions.length).toBeGreaterThan(0);
  expect(exported.consents.map((c: { kind: string }) => c.kind)).toEqual(["event_sync"]);

  // The clock stands still, so nothing new reaches the service before the delete.
  const expected = heldCount(await serverData(request, deviceId));
  await page.getByRole("button", { name: "删除服务端健康数据" }).click();
  await expect(message).toHaveText(`服务端健康数据已删除 ${expected} 条。支付订单和积分流水会按订单履约要求保留。`);
  const after = await serverData(request, deviceId);
  expect(heldCount(after)).toBe(0);
});

test("with sync off, 完成 and 稍后 store nothing", async ({ page, request }) => {
  const deviceId = "vs_e2e0000000000000000a0002";
  await open(page, deviceId);
  const sent: string[] = [];
  page.on("request", (r) => {
    if (r.url().endsWith("/api/events")) sent.push(r.url());
  });
  await page.getByRole("checkbox", { name: "同步完成/稍后事件" }).uncheck();
  await page.locator(".done-button").click();
  await page.locator(".snooze-button").click();
  await expect(page.locator(".mini-stat", { hasText: "已稍后提醒" }).locator("strong")).toHaveText("1");
  // Give a report that should not exist the time to show up.
  await page.waitForTimeout(1_000);
  expect(sent).toEqual([]);
  expect((await serverData(request, deviceId)).events).toEqual([]);
});

test("a decision answered by the service is the one shown and kept", async ({ page, request }) => {
  const deviceId = "vs_e2e0000000000000000a0003";
  const answered = page.waitForResponse((r) => r.url().endsWith("/api/decision") && r.status() === 200);
  await open(page, deviceId);
  const answer = (await (await answered).json()).decision;
  await expect(page.locator(".agent-card h3")).toHaveText(answer.headline);
  await expect(page.locator(".agent-card h3 + p")).toHaveText(answer.reason);
  const kept = (await serverData(request, deviceId)).decisions;
  expect(kept.at(-1)).toMatchObject({ interrupt_policy: answer.interrupt_policy, tone: answer.tone });
});

test("the wallet pays a sandbox order by QR code and the return page shows it", async ({ page, context, baseURL }, testInfo) => {
  const deviceId = "vs_e2e0000000000000000a0004";
  await open(page, deviceId, false);
  // The sandbox never passes for a real provider.
  await expect(page.locator(".payment-readiness strong")).toHaveText("沙箱");
  await expect(page.locator(".payment-tabs button.active .sandbox-mark")).toHaveText("沙箱");
  await expect(page.locator(".wallet-card h3")).toHaveText("0 points");
  // The release card reads the record the service made from the published installer.
  await expect(page.getByLabel("Desktop release metadata").locator("span")).toHaveText("v0.1.0 · 83.6 MB");
  await expect(page.locator(".download-button")).toHaveAttribute("href", "/downloads/vessamo-windows-0.1.0-setup.exe");
  await page.locator(".pay-button").click();
  await expect(page.locator(".payment-result p")).toHaveText("请使用手机扫码支付。");
  const outTradeNo = (await page.locator(".payment-result dd").first().textContent())!;
  expect(outTradeNo).toMatch(/^vessamo_WX_\d{12}[0-9A-Z]{9}$/);

  const qr = page.getByRole("img", { name: "Payment QR code" });
  const shot = testInfo.outputPath("qr.png");
  await qr.screenshot({ path: shot });
  const payAddress = execFileSync("zbarimg", ["--quiet", "--raw", shot], { encoding: "utf8" }).trim();
  expect(payAddress).toMatch(new RegExp(`^${baseURL}/sandbox/pay/${outTradeNo}\\?k=[0-9a-f]{32}$`));

  // The payer's phone opens the address and pays.
  const phone = await context.newPage();
  await phone.goto(payAddress);
  await expect(phone.getByText("¥99")).toBeVisible();
  await phone.screenshot({ path: testInfo.outputPath("sandbox-pay-page.png") });
  await phone.getByRole("button", { name: "支付" }).click();
  await expect(phone).toHaveURL(`${baseURL}/payment/success?out_trade_no=${outTradeNo}&trade_status=SUCCESS`);
  await expect(phone.locator(".payment-status > span")).toHaveText("支付成功");
  await expect(phone.locator(".payment-status h2")).toHaveText("9,900 points 已到账");
  await expect(phone.locator(".payment-status p").first()).toHaveText("当前账本余额：9,900 points");
  await expect(phone.locator(".return-details dd")).toHaveText([outTradeNo, "paid", "¥99"]);
  await phone.screenshot({ path: testInfo.outputPath("return-page.png") });

  // The wallet's poll sees the order paid and refreshes the balance from the ledger.
  await expect(page.locator(".payment-result p")).toHaveText("支付已到账，点数余额已刷新。", { timeout: 15_000 });
  await expect(page.locator(".payment-result dd").last()).toHaveText("paid");
  await expect(page.locator(".wallet-card h3")).toHaveText("9,900 points");
  await page.locator(".wallet-card").screenshot({ path: testInfo.outputPath("wallet.png") });
});
