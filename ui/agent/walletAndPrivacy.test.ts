import { afterEach, beforeAll, describe, expect, it } from "vitest";
import { loadCardOperations } from "./cardOperationsLoader";
import { createAgentController, type AgentController } from "./controller";
import { createFakeEnvironment, flush, type Route, type SeenRequest } from "./testing/fakeEnvironment";
import { channelStatusFor } from "./wallet/walletRules";

const t0 = Date.UTC(2026, 5, 16, 15, 30, 0);
let controller: AgentController | null = null;
afterEach(() => controller?.stop());
// As on the dashboard, where the cards that call these operations show once their code is in.
beforeAll(async () => {
  await loadCardOperations();
});

async function start(options: Partial<Parameters<typeof createFakeEnvironment>[0]> & { camera?: { stop(): void } } = {}) {
  const fake = createFakeEnvironment({ start: t0, ...options });
  controller = createAgentController({ ...fake.env, camera: options.camera ?? null });
  await flush();
  return { fake, agent: controller };
}

const json = (body: unknown) => ({ status: 200, body });
const readyBoth = { readiness: { providers: { wechat: { configured: true }, alipay: { configured: true } } } };

/** Routes by path prefix; the first matching entry answers. */
function routes(table: [string, (request: SeenRequest) => ReturnType<Route>][]): Route {
  return (request) => {
    const entry = table.find(([prefix]) => request.path.startsWith(prefix));
    return entry ? entry[1](request) : { status: 404, body: "" };
  };
}

describe("local data", () => {
  it("exports every member in order, the raw prefixed keys sorted, named by the UTC date", async () => {
    const { fake, agent } = await start({
      store: { unrelated_key: "x", vessamo_reminder_pause_until: String(t0 + 60_000), vessamo_reminder_intensity: "strict" },
    });
    // The pause runs out during the run; it is still exported with its end.
    await fake.advance(90_000);
    agent.exportLocalData();
    const file = fake.downloads.at(-1)!;
    expect(file.fileName).toBe("vessamo-local-data-2026-06-16.json");
    expect(file.mediaType).toBe("application/json");
    expect(file.content).toContain('\n  "product": "Vessamo",\n');
    const document = JSON.parse(file.content);
    expect(Object.keys(document)).toEqual([
      "product", "version", "exportedAt", "anonymousDeviceId", "eventSyncEnabled", "reminderIntensity",
      "reminderPauseUntil", "lowMotionEnabled", "notificationQuietWhenBusy", "workHoursPreferences", "localStats", "currentSensing", "localStorage",
    ]);
    expect(document).toMatchObject({
      product: "Vessamo",
      version: "0.1.0",
      exportedAt: "2026-06-16T15:31:30.000Z",
      anonymousDeviceId: agent.getView().deviceId,
      eventSyncEnabled: true,
      reminderIntensity: "strict",
      reminderPauseUntil: t0 + 60_000,
      lowMotionEnabled: false,
      notificationQuietWhenBusy: true,
      workHoursPreferences: { enabled: false, start: "09:00", end: "18:00" },
    });
    expect(Object.keys(document.localStats)).toEqual([
      "completedToday", "snoozedToday", "totalActiveMinutes", "longestActiveSessionMinutes", "standBreaksCompleted", "pointBalance",
    ]);
    expect(Object.keys(document.currentSensing)).toEqual([
      "adapter", "confidence", "workState", "activeMinutes", "idleMinutes", "minutesSinceLastBreak", "minutesSinceStand", "activeWindowCategory",
    ]);
    expect(document.currentSensing).toMatchObject({ adapter: "browser", workState: "focused_working", activeWindowCategory: null });
    expect(Object.keys(document.localStorage)).toEqual([
      "vessamo_daily_stats_v1",
      "vessamo_device_id",
      "vessamo_reminder_intensity",
      "vessamo_reminder_pause_until",
      "vessamo_sensing_v1",
    ]);
    expect(typeof document.localStorage.vessamo_sensing_v1).toBe("string");
    expect(agent.getView().dataMessage).toBe("本地数据已导出为 JSON 文件。");
  });

  it("an export at 07:30 in UTC+8 on the 17th is named with the 16th", async () => {
    const { fake, agent } = await start({ start: Date.UTC(2026, 5, 16, 23, 30) });
    agent.exportLocalData();
    expect(fake.downloads[0]!.fileName).toBe("vessamo-local-data-2026-06-16.json");
  });

  it("clear stops the camera first, removes every prefixed key and starts afresh with a new id", async () => {
    let keysWhenCameraStopped: string[] = [];
    const { fake, agent } = await start({
      store: {
        unrelated_key: "kept",
        vessamo_event_sync_enabled: "false",
        vessamo_low_motion_enabled: "true",
        vessamo_reminder_intensity: "gentle",
        vessamo_work_hours_v1: '{"enabled":true,"start":"08:00","end":"17:00"}',
      },
      camera: { stop: () => (keysWhenCameraStopped = fake.store.keys()) },
      route: routes([["/api/payment/balance", () => json({ balance: { points: 0 } })]]),
    });
    const oldId = agent.getView().deviceId;
    agent.snoozeRoutine();
    await flush();
    agent.clearLocalData();
    await flush();
    expect(keysWhenCameraStopped).toContain("vessamo_device_id");
    const view = agent.getView();
    expect(view.deviceId).not.toBe(oldId);
    expect(view.deviceId).toMatch(/^vs_[0-9a-f]{24}$/);
    expect(view).toMatchObject({
      eventSyncEnabled: true,
      reminderIntensity: "standard",
      pauseUntil: null,
      lowMotion: false,
      quietWhenBusy: true,
      notificationHold: null,
      workHours: { enabled: false, start: "09:00", end: "18:00" },
      counters: { completed: 0, snoozed: 0, totalActiveMinutes: 0, longestActiveSessionMinutes: 0, standBreaksCompleted: 0 },
      dataMessage: "本地数据已清除，并已生成新的本机匿名 ID。",
    });
    expect(view.sensing).toEqual({ sessionStartedAt: t0, lastInputAt: t0, lastBreakAt: t0, lastStandAt: t0, manualWorkState: "active_working" });
    expect(view.wallet).toMatchObject({ pointBalance: 0, currentOrder: null, paymentMessage: "本地数据已清除，支付状态已重置。" });
    expect(fake.store.getItem("unrelated_key")).toBe("kept");
    expect(fake.store.keys().sort()).toEqual([
      "unrelated_key",
      "vessamo_daily_stats_v1",
      "vessamo_device_id",
      "vessamo_event_sync_enabled",
      "vessamo_sensing_v1",
    ]);
    expect(fake.store.getItem("vessamo_event_sync_enabled")).toBe("true");
    expect(fake.store.getItem("vessamo_device_id")).toBe(view.deviceId);
    // The wallet loads the balance of the new id.
    expect(fake.sent("/api/payment/balance").at(-1)!.path).toBe(`/api/payment/balance?customerId=${view.deviceId}`);
    expect(view.wallet.balanceMessage).toBe("余额已从服务端账本同步。");
  });

  it("reset gives a new id, resets the wallet and keeps statistics and preferences", async () => {
    const { fake, agent } = await start({ store: { vessamo_reminder_intensity: "strict" } });
    agent.snoozeRoutine();
    await flush();
    const oldId = agent.getView().deviceId;
    agent.resetDeviceId();
    await flush();
    const view = agent.getView();
    expect(view.deviceId).not.toBe(oldId);
    expect(view).toMatchObject({ reminderIntensity: "strict", counters: { snoozed: 1 }, dataMessage: "本机匿名 ID 已重置。" });
    expect(view.wallet).toMatchObject({
      currentOrder: null,
      pointBalance: 0,
      paymentMessage: "本机匿名 ID 已重置。",
      balanceMessage: "暂未连接到账本余额，支付成功后会继续刷新。",
    });
    agent.exportServerData();
    await flush();
    expect(fake.sent("/api/privacy/export")[0]!.body).toEqual({ anonymous_device_id: view.deviceId });
  });
});

describe("server data", () => {
  it.each([
    [json({ data: { events: [{ id: 1 }] } }), "服务端健康数据已导出。支付订单和积分流水会按订单履约要求保留。", 1],
    [json({ data: 0 }), "服务端健康数据暂时无法导出，请稍后重试。", 0],
    [json({ data: "" }), "服务端健康数据暂时无法导出，请稍后重试。", 0],
    [{ status: 500, body: { data: {} } }, "服务端健康数据暂时无法导出，请稍后重试。", 0],
  ])("export answered %j", async (answer, message, files) => {
    const { fake, agent } = await start({ route: routes([["/api/privacy/export", () => answer]]) });
    agent.exportServerData();
    expect(agent.getView().dataMessage).toBe("正在导出服务端健康数据...");
    await flush();
    expect(agent.getView().dataMessage).toBe(message);
    expect(fake.downloads).toHaveLength(files);
    if (files) {
      expect(fake.downloads[0]!.fileName).toBe("vessamo-server-data-2026-06-16.json");
      expect(fake.downloads[0]!.content).toBe('{\n  "events": [\n    {\n      "id": 1\n    }\n  ]\n}');
    }
  });

  it.each([
    [json({ result: { deleted: { events: 3, decisions: 0, consents: 12 } } }), "服务端健康数据已删除 15 条。支付订单和积分流水会按订单履约要求保留。"],
    [json({ result: { deleted: {} } }), "服务端健康数据已删除 0 条。支付订单和积分流水会按订单履约要求保留。"],
    [json({ result: { ok: true } }), "服务端已处理删除请求，但未返回删除数量，请稍后导出核对。"],
    [json({ result: null }), "服务端健康数据暂时无法删除，请稍后重试。"],
    [{ status: 503, body: "" }, "服务端健康数据暂时无法删除，请稍后重试。"],
  ])("delete answered %j", async (answer, message) => {
    const { agent } = await start({ route: routes([["/api/privacy/delete", () => answer]]) });
    agent.deleteServerData();
    expect(agent.getView().dataMessage).toBe("正在删除服务端健康数据...");
    await flush();
    expect(agent.getView().dataMessage).toBe(message);
  });
});

describe("the wallet", () => {
  /** What the wallet card shows for the readiness and provider the agent holds. */
  const channelStatus = (agent: AgentController) => channelStatusFor(agent.getView().wallet.readiness, agent.getView().wallet.provider);

  it("shows readiness per provider and drops a readiness answer for a provider left since", async () => {
    const pending: SeenRequest[] = [];
    const { fake, agent } = await start({
      route: routes([["/api/payment/readiness", (request) => (pending.push(request), "defer")]]),
    });
    pending[0]!.reply(200, { readiness: { providers: { wechat: { configured: true } } } });
    await flush();
    expect(channelStatus(agent)).toEqual({ label: "可支付", message: "微信 支付已就绪，可以创建订单。", canCreateOrder: true });
    expect(agent.getView().wallet.paymentMessage).toBe("微信 支付已就绪，可以创建订单。");
    agent.chooseProvider("alipay");
    await flush();
    expect(channelStatus(agent).label).toBe("检测中");
    agent.chooseProvider("wechat");
    await flush();
    pending[1]!.reply(200, { readiness: { providers: {} } });
    await flush();
    expect(agent.getView().wallet.readiness).toEqual({ providers: { wechat: { configured: true } } });
    pending[2]!.reply(200, { readiness: { providers: { wechat: { configured: false, status: "incomplete" } } } });
    await flush();
    expect(channelStatus(agent).label).toBe("待配置");
    expect(fake.sent("/api/payment/readiness").every((r) => r.cache === "no-store")).toBe(true);
  });

  it("a failed readiness look-up replaces the first message with the checking text", async () => {
    const { agent } = await start();
    expect(agent.getView().wallet.paymentMessage).toBe("正在检测支付渠道状态。");
    expect(agent.getView().wallet.balanceMessage).toBe("暂未连接到账本余额，支付成功后会继续刷新。");
  });

  it("refuses to order while the channel is not ready, without asking the service", async () => {
    const { fake, agent } = await start();
    agent.placeOrder();
    await flush();
    expect(fake.sent("/api/payment/orders")).toEqual([]);
    expect(agent.getView().wallet).toMatchObject({ currentOrder: null, paymentMessage: "正在检测支付渠道状态。" });
  });

  it("sends one order request per press while one is under way, with the package or the amount", async () => {
    const orders: SeenRequest[] = [];
    const { agent } = await start({
      route: routes([
        ["/api/payment/readiness", () => json(readyBoth)],
        ["/api/payment/orders", (request) => (orders.push(request), "defer")],
      ]),
    });
    agent.choosePackage("pro");
    agent.placeOrder();
    agent.placeOrder();
    await flush();
    expect(orders).toHaveLength(1);
    expect(agent.getView().wallet).toMatchObject({ paymentMessage: "正在创建支付订单...", placingOrder: true });
    expect(orders[0]!.body).toEqual({ provider: "wechat", packageCode: "pro", customerId: agent.getView().deviceId });
    orders[0]!.reply(500, "");
    await flush();
    expect(agent.getView().wallet).toMatchObject({ currentOrder: null, paymentMessage: "支付渠道暂不可用，请稍后重试。", placingOrder: false });
    agent.choosePackage("custom");
    agent.setCustomAmount(0);
    agent.chooseProvider("alipay");
    await flush();
    agent.placeOrder();
    await flush();
    expect(orders[1]!.body).toEqual({ provider: "alipay", amount: 0, customerId: agent.getView().deviceId });
  });

  it("polls a pending order every 3 seconds and refreshes the balance from the ledger once paid", async () => {
    let status = "pending";
    const { fake, agent } = await start({
      route: routes([
        ["/api/payment/readiness", () => json(readyBoth)],
        ["/api/payment/balance", () => json({ balance: { points: status === "paid" ? 9_900 : 0 } })],
        ["/api/payment/orders/42", () => json({ order: { id: 42, outTradeNo: "vessamo_WX_42", status, qrCode: "weixin://pay/42", points: 9_900 } })],
        ["/api/payment/orders", () => json({ order: { id: 42, outTradeNo: "vessamo_WX_42", status: "pending", qrCode: "weixin://pay/42", points: 9_900 } })],
      ]),
    });
    agent.placeOrder();
    await flush();
    expect(agent.getView().wallet.paymentMessage).toBe("请使用手机扫码支付。");
    await fake.advance(2_999);
    expect(fake.sent("/api/payment/orders/42")).toHaveLength(0);
    await fake.advance(1);
    expect(fake.sent("/api/payment/orders/42")).toHaveLength(1);
    // The poll proves it is the ordering device, so the service may name the customer.
    expect(fake.sent("/api/payment/orders/42")[0]!.path).toBe(`/api/payment/orders/42?customerId=${agent.getView().deviceId}`);
    status = "paid";
    await fake.advance(3_000);
    expect(agent.getView().wallet).toMatchObject({
      currentOrder: { status: "paid" },
      paymentMessage: "支付已到账，点数余额已刷新。",
      pointBalance: 9_900,
      balanceMessage: "余额已从服务端账本同步。",
    });
    await fake.advance(30_000);
    expect(fake.sent("/api/payment/orders/42")).toHaveLength(2);
  });

  it("with the ledger down, overlapping paid answers add the order's points once", async () => {
    const polls: SeenRequest[] = [];
    const { fake, agent } = await start({
      route: routes([
        ["/api/payment/readiness", () => json(readyBoth)],
        ["/api/payment/balance", () => json({ balance: { points: 1_000 } })],
        ["/api/payment/orders/7", (request) => (polls.push(request), "defer")],
        ["/api/payment/orders", () => json({ order: { id: 7, outTradeNo: "vessamo_WX_7", status: "pending", qrCode: "weixin://pay/7", points: 9_900 } })],
      ]),
    });
    expect(agent.getView().wallet.pointBalance).toBe(1_000);
    fake.setRoute(
      routes([
        ["/api/payment/readiness", () => json(readyBoth)],
        ["/api/payment/balance", () => ({ status: 503, body: "" })],
        ["/api/payment/orders/7", (request) => (polls.push(request), "defer")],
        ["/api/payment/orders", () => json({ order: { id: 7, outTradeNo: "vessamo_WX_7", status: "pending", qrCode: "weixin://pay/7", points: 9_900 } })],
      ]),
    );
    agent.placeOrder();
    await flush();
    await fake.advance(6_000);
    expect(polls).toHaveLength(2);
    const paid = { order: { id: 7, outTradeNo: "vessamo_WX_7", status: "paid", qrCode: "weixin://pay/7", points: 9_900 } };
    polls[1]!.reply(200, paid);
    polls[0]!.reply(200, paid);
    await flush();
    expect(agent.getView().wallet).toMatchObject({
      pointBalance: 10_900,
      balanceMessage: "服务端账本暂不可用，已按当前订单临时刷新余额。",
      paymentMessage: "支付已到账，点数余额已刷新。",
    });
    expect(fake.sent("/api/payment/balance").length).toBe(2);
  });

  it.each([
    ["a pay link without a code", { payUrl: "https://pay.example/1", qrCode: "" }, "请使用手机扫码支付。", 1],
    ["neither, credentials configured", { providerConfigured: true }, "商户凭据已配置，但网关二维码还未返回。", 0],
    ["neither, nothing configured", {}, "商户凭据尚未配置。", 0],
  ])("an order with %s", async (_label, fields, message, polls) => {
    const { fake, agent } = await start({
      route: routes([
        ["/api/payment/readiness", () => json(readyBoth)],
        ["/api/payment/orders/1", () => json({ order: { id: 1, status: "pending", ...fields } })],
        ["/api/payment/orders", () => json({ order: { id: 1, status: "pending", ...fields } })],
      ]),
    });
    agent.placeOrder();
    await flush();
    expect(agent.getView().wallet.paymentMessage).toBe(message);
    await fake.advance(3_000);
    expect(fake.sent("/api/payment/orders/1")).toHaveLength(polls);
  });

  it("switching provider keeps the order and its poll; an expired order keeps the message and stops the poll", async () => {
    let status = "pending";
    const { fake, agent } = await start({
      route: routes([
        ["/api/payment/readiness", () => json({ readiness: { providers: { wechat: { configured: true } } } })],
        ["/api/payment/orders/9", () => json({ order: { id: 9, status, qrCode: "q" } })],
        ["/api/payment/orders", () => json({ order: { id: 9, status: "pending", qrCode: "q" } })],
      ]),
    });
    agent.placeOrder();
    await flush();
    agent.chooseProvider("alipay");
    await flush();
    expect(agent.getView().wallet.paymentMessage).toBe("正在检测支付渠道状态。");
    expect(agent.getView().wallet.currentOrder).toMatchObject({ id: 9 });
    await fake.advance(3_000);
    expect(fake.sent("/api/payment/orders/9")).toHaveLength(1);
    status = "expired";
    await fake.advance(3_000);
    expect(agent.getView().wallet.currentOrder).toMatchObject({ status: "expired", qrCode: "q" });
    expect(agent.getView().wallet.paymentMessage).toBe("正在检测支付渠道状态。");
    await fake.advance(9_000);
    expect(fake.sent("/api/payment/orders/9")).toHaveLength(2);
  });
});
