// The wallet in Chromium against the real service with WeChat Pay credentials, paying
// through a stand-in WeChat Pay gateway (written in this test suite from the public
// protocol); the service uses the interface build of this suite's web server.
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { expect, test } from "../support/fixtures";
// @ts-expect-error: plain JavaScript helpers of the service tests
import { startService } from "../../service/support/serviceProcess.mjs";
// @ts-expect-error: plain JavaScript helpers of the service tests
import { deliver, startWechatStandIn } from "../../service/support/wechatStandIn.mjs";

test.use({ timezoneId: "Asia/Shanghai" });

let work: string;
let standIn: { settings: Record<string, string>; pay: (n: string) => { headers: Record<string, string>; body: string }; close: () => Promise<void> };
let service: { url: string; stop: () => Promise<void> };

test.beforeAll(async () => {
  work = mkdtempSync(join(tmpdir(), "vessamo-e2e-wechat-"));
  standIn = await startWechatStandIn(work);
  // A published installer, so the release card's look-up finds its record.
  mkdirSync(join(work, "downloads"));
  writeFileSync(join(work, "downloads", "vessamo-windows-0.1.0-setup.exe"), "installer");
  service = await startService({
    ...standIn.settings,
    VESSAMO_DIST_DIR: "build-e2e-service",
    VESSAMO_DOWNLOADS_DIR: join(work, "downloads"),
    VESSAMO_DATA_DIR: join(work, "data"),
  });
});

test.afterAll(async () => {
  await service?.stop();
  await standIn?.close();
  if (work) rmSync(work, { recursive: true, force: true });
});

test("a WeChat order paid at the stand-in gateway turns the wallet to paid once; another device's return page shows no balance", async ({ page, browser }, testInfo) => {
  const deviceId = "vs_e2e0000000000000000b0001";
  await page.addInitScript((id) => {
    if (!localStorage.getItem("vessamo_device_id")) localStorage.setItem("vessamo_device_id", id);
  }, deviceId);
  await page.goto(`${service.url}/`);
  await expect(page.locator(".payment-readiness strong")).toHaveText("可支付");
  await expect(page.locator(".payment-tabs .sandbox-mark")).toHaveCount(0);
  await expect(page.locator(".wallet-card h3")).toHaveText("0 points");

  await page.locator(".pay-button").click();
  await expect(page.locator(".payment-result p")).toHaveText("请使用手机扫码支付。");
  await expect(page.getByRole("img", { name: "Payment QR code" })).toBeVisible();
  const outTradeNo = (await page.locator(".payment-result dd").first().textContent())!;
  expect(outTradeNo).toMatch(/^vessamo_WX_/);

  // The payer pays; the gateway sends its callback, twice, as gateways do.
  const callback = standIn.pay(outTradeNo);
  expect((await deliver(service.url, callback)).status).toBe(204);
  expect((await deliver(service.url, callback)).status).toBe(204);

  await expect(page.locator(".payment-result p")).toHaveText("支付已到账，点数余额已刷新。", { timeout: 15_000 });
  await expect(page.locator(".payment-result dd").last()).toHaveText("paid");
  await expect(page.locator(".wallet-card h3")).toHaveText("9,900 points");
  await page.locator(".wallet-card").screenshot({ path: testInfo.outputPath("wallet-paid.png") });
  // Raised once: a fresh start reads the same balance from the ledger.
  await page.reload();
  await expect(page.locator(".wallet-card h3")).toHaveText("9,900 points");

  // The paying device's return page shows the balance …
  const returnAddress = `${service.url}/payment/success?out_trade_no=${outTradeNo}&trade_status=SUCCESS`;
  await page.goto(returnAddress);
  await expect(page.locator(".payment-status > span")).toHaveText("支付成功");
  await expect(page.locator(".payment-status p").first()).toHaveText("当前账本余额：9,900 points");

  // … another device's, holding only the order number, shows the status without it.
  const other = await browser.newContext({ timezoneId: "Asia/Shanghai" });
  const otherPage = await other.newPage();
  const lookUps: string[] = [];
  otherPage.on("response", async (r) => {
    if (r.url().includes("/api/payment/")) lookUps.push(`${new URL(r.url()).pathname} ${await r.text()}`);
  });
  await otherPage.goto(returnAddress);
  await expect(otherPage.locator(".payment-status > span")).toHaveText("支付成功");
  await expect(otherPage.locator(".payment-status h2")).toHaveText("9,900 points 已到账");
  await expect(otherPage.locator(".return-details dd")).toHaveText([outTradeNo, "paid", "¥99"]);
  await expect(otherPage.locator(".payment-status p")).toHaveText(["支付平台状态：SUCCESS"]);
  await otherPage.screenshot({ path: testInfo.outputPath("return-page-other-device.png") });
  expect(lookUps).toHaveLength(1);
  expect(lookUps[0]).not.toContain(deviceId);
  await other.close();
});
