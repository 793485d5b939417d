// The wallet, the privacy card, the release card and the payment return page,
// in Chromium against the static build, with a stand-in service answering at
// the HTTP boundary (the real service has its own suite).
import { execFileSync } from "node:child_process";
import { readFileSync } from "node:fs";
import type { Page } from "@playwright/test";
import { expect, test } from "../support/fixtures";
import { useStandInService, type StandInService } from "../support/standInService";

const deviceId = "vs_e2e000000000000000000002";

async function open(page: Page, setup: (service: StandInService) => void = () => undefined, path = "/") {
  const service = await useStandInService(page);
  setup(service);
  await page.addInitScript((id) => {
    if (!localStorage.getItem("vessamo_device_id")) localStorage.setItem("vessamo_device_id", id);
  }, deviceId);
  await page.goto(path);
  return service;
}

const readiness = (providers: object) => ({ body: { readiness: { providers } } });

test.describe("wallet with a stand-in service", () => {
  test("WeChat ready, Alipay missing: the tabs show 可支付 and 检测中", async ({ page }) => {
    await open(page, (s) => s.answer("/api/payment/readiness", readiness({ wechat: { configured: true } })));
    await expect(page.locator(".payment-readiness")).toHaveClass("payment-readiness ready");
    await expect(page.locator(".payment-readiness strong")).toHaveText("可支付");
    await expect(page.locator(".pay-button")).toBeEnabled();
    await page.locator(".payment-tabs button", { hasText: "支付宝" }).click();
    await expect(page.locator(".payment-readiness strong")).toHaveText("检测中");
    await expect(page.locator(".payment-readiness")).toHaveClass("payment-readiness disabled");
    await expect(page.locator(".pay-button")).toBeDisabled();
  });

  test("an order shows a scannable QR code and the poll turns pending into paid", async ({ page }, testInfo) => {
    let status = "pending";
    const qrText = "weixin://wxpay/bizpayurl?pr=e2eTestOrder42";
    const order = () => ({ id: 42, outTradeNo: "vessamo_WX_20260616_42", status, qrCode: qrText, points: 9_900, customerId: deviceId });
    const service = await open(page, (s) => {
      s.answer("/api/payment/readiness", readiness({ wechat: { configured: true } }));
      s.answer("/api/payment/balance", async (route) =>
        route.fulfill({ status: 200, contentType: "application/json", body: JSON.stringify({ balance: { points: status === "paid" ? 9_900 : 0 } }) }),
      );
      s.answer("/api/payment/orders", async (route) => route.fulfill({ status: 200, contentType: "application/json", body: JSON.stringify({ order: order() }) }));
    });
    await expect(page.locator(".wallet-card h3")).toHaveText("0 points");
    await page.locator(".pay-button").click();
    await expect(page.locator(".payment-result p")).toHaveText("请使用手机扫码支付。");
    await expect(page.locator(".payment-result dd").first()).toHaveText("vessamo_WX_20260616_42");
    const qr = page.getByRole("img", { name: "Payment QR code" });
    await expect(qr.locator("svg")).toHaveAttribute("width", "128");
    const shot = testInfo.outputPath("qr.png");
    await qr.screenshot({ path: shot });
    const decoded = execFileSync("zbarimg", ["--quiet", "--raw", shot], { encoding: "utf8" }).trim();
    expect(decoded).toBe(qrText);
    expect(service.requests.find((r) => r.path === "/api/payment/orders")?.body).toEqual({ provider: "wechat", packageCode: "starter", customerId: deviceId });

    status = "paid";
    await expect(page.locator(".payment-result p")).toHaveText("支付已到账，点数余额已刷新。", { timeout: 10_000 });
    await expect(page.locator(".payment-result dd").last()).toHaveText("paid");
    await expect(page.locator(".wallet-card h3")).toHaveText("9,900 points");
    await expect(page.locator(".balance-message")).toHaveText("余额已从服务端账本同步。");
  });

  test.describe("with the ledger down", () => {
    test.use({ allowedConsoleErrors: [/status of 503/] });
  test("with the ledger unavailable, overlapping paid answers add the points once", async ({ page }) => {
    let polls = 0;
    const order = (status: string) => ({ id: 7, outTradeNo: "vessamo_WX_7", status, qrCode: "weixin://pay/7", points: 9_900 });
    const held: (() => Promise<void>)[] = [];
    await open(page, (s) => {
      s.answer("/api/payment/readiness", readiness({ wechat: { configured: true } }));
      s.answer("/api/payment/balance", { status: 503, body: "" });
      s.answer("/api/payment/orders", async (route) => {
        const url = new URL(route.request().url());
        if (url.pathname === "/api/payment/orders") {
          return route.fulfill({ status: 200, contentType: "application/json", body: JSON.stringify({ order: order("pending") }) });
        }
        polls += 1;
        // Hold the first two look-ups and answer both at once, so their answers overlap.
        held.push(() => route.fulfill({ status: 200, contentType: "application/json", body: JSON.stringify({ order: order("paid") }) }));
      });
    });
    await page.locator(".pay-button").click();
    await expect.poll(() => polls, { timeout: 10_000 }).toBe(2);
    await Promise.all(held.map((answer) => answer()));
    await expect(page.locator(".payment-result p")).toHaveText("支付已到账，点数余额已刷新。");
    await expect(page.locator(".balance-message")).toHaveText("服务端账本暂不可用，已按当前订单临时刷新余额。");
    await expect(page.locator(".wallet-card h3")).toHaveText("9,900 points");
  });
  });
});

test.describe("privacy with a stand-in service", () => {
  test("export local data downloads the document", async ({ page }) => {
    await open(page);
    const downloading = page.waitForEvent("download");
    await page.getByRole("button", { name: "导出本地数据" }).click();
    const download = await downloading;
    expect(download.suggestedFilename()).toMatch(/^vessamo-local-data-\d{4}-\d{2}-\d{2}\.json$/);
    const document = JSON.parse(readFileSync((await download.path())!, "utf8"));
    expect(document).toMatchObject({ product: "Vessamo", version: "0.1.0", anonymousDeviceId: deviceId, eventSyncEnabled: true });
    expect(Object.keys(document.localStorage)).toEqual([...Object.keys(document.localStorage)].sort());
    expect(document.localStorage.vessamo_device_id).toBe(deviceId);
    await expect(page.locator(".desktop-message").first()).toHaveText("本地数据已导出为 JSON 文件。");
  });

  test("clear local data shows a new id and zero counters", async ({ page }) => {
    await open(page);
    await page.locator(".snooze-button").click();
    await expect(page.locator(".mini-stat", { hasText: "已稍后提醒" }).locator("strong")).toHaveText("1");
    await page.getByRole("button", { name: "清除本地数据" }).click();
    await expect(page.locator(".desktop-message").first()).toHaveText("本地数据已清除，并已生成新的本机匿名 ID。");
    const newId = await page.locator(".privacy-card code").textContent();
    expect(newId).toMatch(/^vs_[0-9a-f]{24}$/);
    expect(newId).not.toBe(deviceId);
    for (const label of ["今日完成", "已稍后提醒", "站立完成"]) {
      await expect(page.locator(".mini-stat", { hasText: label }).locator("strong")).toHaveText("0");
    }
    await expect(page.locator(".status-title")).toHaveText("已工作 0 分钟");
    await expect(page.locator(".payment-result p")).toHaveText(/本地数据已清除，支付状态已重置。|正在检测支付渠道状态。/);
  });

  test("server export and delete report success and failure", async ({ page }) => {
    let healthy = true;
    await open(page, (s) => {
      s.answer("/api/privacy/export", async (route) =>
        healthy
          ? route.fulfill({ status: 200, contentType: "application/json", body: JSON.stringify({ data: { events: [] } }) })
          : route.fulfill({ status: 200, contentType: "text/html", body: "<!doctype html>" }),
      );
      s.answer("/api/privacy/delete", async (route) =>
        healthy
          ? route.fulfill({ status: 200, contentType: "application/json", body: JSON.stringify({ result: { deleted: { events: 3, decisions: 0, consents: 12 } } }) })
          : route.fulfill({ status: 200, contentType: "text/html", body: "<!doctype html>" }),
      );
    });
    const message = page.locator(".desktop-message").first();
    const downloading = page.waitForEvent("download");
    await page.getByRole("button", { name: "导出服务端健康数据" }).click();
    const download = await downloading;
    expect(download.suggestedFilename()).toMatch(/^vessamo-server-data-\d{4}-\d{2}-\d{2}\.json$/);
    expect(JSON.parse(readFileSync((await download.path())!, "utf8"))).toEqual({ events: [] });
    await expect(message).toHaveText("服务端健康数据已导出。支付订单和积分流水会按订单履约要求保留。");
    await page.getByRole("button", { name: "删除服务端健康数据" }).click();
    await expect(message).toHaveText("服务端健康数据已删除 15 条。支付订单和积分流水会按订单履约要求保留。");
    healthy = false;
    await page.getByRole("button", { name: "导出服务端健康数据" }).click();
    await expect(message).toHaveText("服务端健康数据暂时无法导出，请稍后重试。");
    await page.getByRole("button", { name: "删除服务端健康数据" }).click();
    await expect(message).toHaveText("服务端健康数据暂时无法删除，请稍后重试。");
  });

  test("the desktop features say where they are available", async ({ page }) => {
    await open(page);
    await page.getByRole("button", { name: "启用桌面通知" }).click();
    await expect(page.locator(".privacy-card .desktop-message").nth(1)).toHaveText("请在桌面安装版中启用通知。");
    await expect(page.locator(".privacy-card .desktop-message").nth(2)).toHaveText("开机启动在安装版中可用。");
    await page.getByRole("button", { name: "启用开机启动" }).click();
    await expect(page.locator(".privacy-card .desktop-message").nth(2)).toHaveText("请在桌面安装版中设置开机启动。");
    await expect(page.getByRole("button", { name: "启用开机启动" })).toBeVisible();
  });
});

test.describe("release card with a stand-in service", () => {
  test("with a record it shows version, size and digest and links to its path", async ({ page }) => {
    await open(page, (s) =>
      s.answer("/downloads/latest.json", { body: { version: "0.1.0", bytes: 87_654_321, sha256: "0123456789abcdef".repeat(4), path: "/downloads/vessamo-0.1.0.exe" } }),
    );
    const meta = page.getByLabel("Desktop release metadata");
    await expect(meta.locator("span")).toHaveText("v0.1.0 · 83.6 MB");
    await expect(meta.locator("code")).toHaveText("sha256 0123456789ab");
    await expect(page.locator(".download-button")).toHaveAttribute("href", "/downloads/vessamo-0.1.0.exe");
    await expect(page.locator(".download-button")).toHaveAttribute("download", "");
  });

  test("without a record it offers the default installer", async ({ page }) => {
    await open(page, (s) => s.answer("/downloads/latest.json", { status: 200, body: "<!doctype html>" }));
    await expect(page.getByLabel("Desktop release metadata")).toHaveCount(0);
    await expect(page.locator(".download-button")).toHaveAttribute("href", "/downloads/vessamo-windows-0.1.0-setup.exe");
  });
});

test.describe("payment return page with a stand-in service", () => {
  const paidOrder = { id: 1, outTradeNo: "vessamo_WX_1", status: "paid", points: 9_900, amountYuan: 99, customerId: "vs_customer" };

  test("a paid order shows the credited points, the ledger balance and the platform status", async ({ page }) => {
    const service = await open(
      page,
      (s) => {
        s.answer("/api/payment/orders/status", { body: { order: paidOrder } });
        s.answer("/api/payment/balance", { body: { balance: { points: 19_800 } } });
      },
      "/payment/success?out_trade_no=vessamo_WX_1&merchant_order_no=other&trade_status=TRADE_SUCCESS",
    );
    await expect(page.locator(".payment-status")).toHaveClass("payment-status paid");
    await expect(page.locator(".payment-status > span")).toHaveText("支付成功");
    await expect(page.locator(".payment-status h2")).toHaveText("9,900 points 已到账");
    await expect(page.locator(".payment-status p").first()).toHaveText("当前账本余额：19,800 points");
    await expect(page.locator(".payment-status p").last()).toHaveText("支付平台状态：TRADE_SUCCESS");
    await expect(page.locator(".return-details dd")).toHaveText(["vessamo_WX_1", "paid", "¥99"]);
    await expect(page.locator(".brand p")).toHaveText("支付结果");
    // The look-up carries this browser's device id, the proof the service asks before it
    // names the order's customer.
    expect(service.requests.map((r) => r.path)).toEqual([
      `/api/payment/orders/status?out_trade_no=vessamo_WX_1&customerId=${deviceId}`,
      "/api/payment/balance?customerId=vs_customer",
    ]);
    // The page builds no agent: nothing is stored, no decision is asked for.
    expect(await page.evaluate(() => Object.keys(localStorage).filter((key) => key !== "vessamo_device_id"))).toEqual([]);
  });

  test("the fallback parameter, a pending order and an unknown order", async ({ page }) => {
    await open(
      page,
      (s) => {
        s.answer("/api/payment/orders/status", { body: { order: { ...paidOrder, status: "pending", customerId: "" } } });
        s.answer("/api/payment/orders/status?out_trade_no=vessamo_WX_404", { body: {} });
      },
      "/payment/success?out_trade_no=&merchant_order_no=vessamo_ALI_2",
    );
    await expect(page.locator(".payment-status > span")).toHaveText("等待到账");
    await expect(page.locator(".payment-status h2")).toHaveText("订单状态已更新。");
    await expect(page.locator(".return-details dd").first()).toHaveText("vessamo_ALI_2");
    await page.goto("/payment/success?out_trade_no=vessamo_WX_404");
    await expect(page.locator(".payment-status h2")).toHaveText("服务器暂未找到该订单。");
    await expect(page.locator(".payment-status > span")).toHaveText("查询结果");
    await expect(page.locator(".return-details dd")).toHaveText(["vessamo_WX_404", "-", "-"]);
  });

  test("no order number: no request, and a trade status with markup stays text", async ({ page }, testInfo) => {
    const service = await open(page, () => undefined, "/payment/success?trade_status=%3Cimg%20src%3Dx%20onerror%3Dalert(1)%3E");
    await expect(page.locator(".payment-status h2")).toHaveText("未找到订单号。");
    await expect(page.locator(".payment-status > span")).toHaveText("查询结果");
    await expect(page.locator(".payment-status")).toHaveClass("payment-status unknown");
    await expect(page.locator(".return-details dd")).toHaveText(["-", "-", "-"]);
    await expect(page.locator(".payment-status p")).toHaveText("支付平台状态：<img src=x onerror=alert(1)>");
    await expect(page.locator(".payment-status img")).toHaveCount(0);
    expect(service.requests).toEqual([]);
    await expect(page.locator(".return-actions a")).toHaveText(["返回 Vessamo", "下载桌面版"]);
    const shot = testInfo.outputPath("payment-return.png");
    await page.screenshot({ path: shot, fullPage: true, animations: "disabled" });
    await testInfo.attach("payment-return", { path: shot, contentType: "image/png" });
  });

  test("the same path with a trailing slash shows the dashboard", async ({ page }) => {
    await open(page, () => undefined, "/payment/success/");
    await expect(page.locator(".status-title")).toBeVisible();
  });
});
