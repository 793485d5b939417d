// The built service with Alipay merchant settings in its environment, against the stand-in
// Alipay gateway: readiness, a precreated order, notifications refused and accepted, and a
// lost notification recovered by the poll — on the embedded database and on PostgreSQL.
import assert from "node:assert/strict";
import { after, before, describe, test } from "node:test";
import { setTimeout as sleep } from "node:timers/promises";
import { deliverAlipay, startAlipayStandIn } from "./support/alipayStandIn.mjs";
import { getJson, makeWorkDir, postJson, randomDeviceId, startService } from "./support/serviceProcess.mjs";

const engines = [["sqlite", {}]];
if (process.env.VESSAMO_TEST_DATABASE_URL) {
  engines.push(["postgresql", { VESSAMO_DATABASE_URL: process.env.VESSAMO_TEST_DATABASE_URL }]);
}

for (const [engine, storage] of engines) {
  describe(`service on ${engine} with the stand-in Alipay gateway`, () => {
    let service;
    let standIn;
    let work;
    before(async () => {
      work = makeWorkDir();
      standIn = await startAlipayStandIn(work.dir);
      service = await startService({ VESSAMO_DATA_DIR: `${work.dir}/data`, VESSAMO_DIST_DIR: `${work.dir}/dist`, ...standIn.settings, ...storage });
    });
    after(async () => {
      await service?.stop();
      await standIn?.close();
      work?.cleanup();
    });

    const balanceOf = async (device) => (await getJson(service.url, `/api/payment/balance?customerId=${device}`)).json.balance.points;

    test("Alipay is payable, and only its genuine notification credits, once", async () => {
      const readiness = await getJson(service.url, "/api/payment/readiness");
      assert.deepEqual(readiness.json.readiness.providers.alipay, { configured: true, status: "ready", sandbox: false });

      const device = randomDeviceId();
      const created = await postJson(service.url, "/api/payment/orders", { provider: "alipay", packageCode: "starter", customerId: device });
      assert.equal(created.status, 201, created.text);
      const order = created.json.order;
      assert.match(order.qrCode, /^https:\/\/qr\.alipay\.com\/bax\d{20}$/);
      assert.equal(standIn.trades.get(order.outTradeNo).total_amount, "99.00");

      standIn.pay(order.outTradeNo);
      const forged = await deliverAlipay(service.url, standIn.notification(order.outTradeNo, { seller_id: "2088000000009999" }));
      assert.deepEqual(forged, { status: 400, text: "fail" });
      assert.equal(await balanceOf(device), 0);

      const genuine = standIn.notification(order.outTradeNo);
      assert.deepEqual(await deliverAlipay(service.url, genuine), { status: 200, text: "success" });
      assert.deepEqual(await deliverAlipay(service.url, genuine), { status: 200, text: "success" });
      assert.equal(await balanceOf(device), 9900);
    });

    test("a paid order whose notification never came turns paid while the wallet polls it", async () => {
      const device = randomDeviceId();
      const order = (await postJson(service.url, "/api/payment/orders", { provider: "alipay", amount: 19.9, customerId: device })).json.order;
      standIn.pay(order.outTradeNo);
      let status = "pending";
      for (let poll = 0; poll < 50 && status === "pending"; poll += 1) {
        status = (await getJson(service.url, `/api/payment/orders/${order.id}`)).json.order.status;
        if (status === "pending") await sleep(100);
      }
      assert.equal(status, "paid");
      assert.equal(await balanceOf(device), 1990);
      assert.ok(standIn.requests.some((r) => r.method === "alipay.trade.query" && r.authorized));
    });

    test("a new order waiting for a gateway that does not answer holds up no other request", async () => {
      const device = randomDeviceId();
      const precreates = () => standIn.requests.filter((r) => r.method === "alipay.trade.precreate").length;
      const before = precreates();
      standIn.setMode("hang");
      let orderAnswered = false;
      const order = postJson(service.url, "/api/payment/orders", { provider: "alipay", packageCode: "starter", customerId: device })
        .finally(() => { orderAnswered = true; });
      try {
        while (precreates() === before) await sleep(10);
        const readiness = await getJson(service.url, "/api/payment/readiness");
        assert.equal(readiness.status, 200);
        const event = await postJson(service.url, "/api/events", {
          anonymous_device_id: device, event_type: "routine_completed", work_state: "focused_working",
          routine_id: "stand-break", action_id: "stand_reach_001", duration_seconds: 20,
          occurred_at: "2026-06-16 08:05:09", payload: {},
        });
        assert.equal(event.status, 201, event.text);
        assert.equal(orderAnswered, false, "the order was answered before the gateway was released");
      } finally {
        standIn.setMode("normal");
      }
      // The gateway's connection dropped: an error, not an order.
      assert.ok((await order).status >= 500);
    });
  });
}
