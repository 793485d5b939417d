// The built service over real HTTP: every operation of the interface's contract, on the
// embedded database and (when the test script started one) on PostgreSQL.
import assert from "node:assert/strict";
import { describe, test } from "node:test";
import { getJson, postJson, randomDeviceId, serviceForSuite } from "./support/serviceProcess.mjs";

const engines = [["sqlite", {}]];
if (process.env.VESSAMO_TEST_DATABASE_URL) {
  engines.push(["postgresql", { VESSAMO_DATABASE_URL: process.env.VESSAMO_TEST_DATABASE_URL }]);
}

function eventOf(deviceId, eventType, payload) {
  return {
    anonymous_device_id: deviceId,
    event_type: eventType,
    work_state: "focused_working",
    routine_id: "stand-break",
    action_id: "stand_reach_001",
    duration_seconds: 20,
    occurred_at: "2026-06-16 08:05:09",
    payload,
  };
}

for (const [engine, storage] of engines) {
  describe(`service on ${engine} with the sandbox on`, () => {
    const suite = serviceForSuite({ VESSAMO_PAYMENT_SANDBOX: "on", ...storage });

    test("a decision is answered in the decision envelope", async () => {
      const { status, json } = await postJson(suite.service.url, "/api/decision", {
        anonymous_device_id: randomDeviceId(),
        work_state: "active_working",
        minutes_since_last_break: 70,
        minutes_since_stand: 59,
        snoozes_today: 0,
        completed_today: 2,
        reminder_intensity: "standard",
        reminders_paused: false,
      });
      assert.equal(status, 200);
      assert.deepEqual(json.decision, {
        interrupt_policy: "quiet_prompt",
        recommended_routine_id: "focus-reset",
        headline: "建议专注恢复",
        reason: "长时间专注后，适合做眼睛、颈部和肩部恢复。",
        tone: "gentle",
        next_stand_minutes: 1,
      });
    });

    test("events are exported for their device and deleted with counts per category", async () => {
      const device = randomDeviceId();
      assert.equal((await postJson(suite.service.url, "/api/events", eventOf(device, "routine_completed", { actionIndex: 1, totalActions: 3 }))).status, 201);
      assert.equal((await postJson(suite.service.url, "/api/events", eventOf(device, "routine_snoozed", { remainingSeconds: 25 }))).status, 201);
      await postJson(suite.service.url, "/api/decision", {
        anonymous_device_id: device, work_state: "meeting", minutes_since_last_break: 1,
        minutes_since_stand: 1, snoozes_today: 0, completed_today: 0,
      });

      const exported = await postJson(suite.service.url, "/api/privacy/export", { anonymous_device_id: device });
      assert.equal(exported.status, 200);
      assert.equal(exported.json.data.anonymous_device_id, device);
      assert.deepEqual(exported.json.data.events.map((e) => e.payload), [{ actionIndex: 1, totalActions: 3 }, { remainingSeconds: 25 }]);
      assert.equal(exported.json.data.decisions.length, 1);
      assert.equal(exported.json.data.consents[0].kind, "event_sync");
      assert.ok(exported.json.data.device.first_seen_at);

      const deleted = await postJson(suite.service.url, "/api/privacy/delete", { anonymous_device_id: device });
      assert.equal(deleted.status, 200);
      assert.deepEqual(deleted.json.result.deleted, { events: 2, decisions: 1, consents: 1, devices: 1 });
      const after = await postJson(suite.service.url, "/api/privacy/export", { anonymous_device_id: device });
      assert.deepEqual([after.json.data.events, after.json.data.decisions, after.json.data.consents, after.json.data.device], [[], [], [], null]);
    });

    test("an order is paid on the sandbox pay page and credited once", async () => {
      const device = randomDeviceId();
      const readiness = await getJson(suite.service.url, "/api/payment/readiness");
      assert.deepEqual(readiness.json.readiness.providers.wechat, { configured: false, status: "sandbox", sandbox: true });

      const created = await postJson(suite.service.url, "/api/payment/orders", { provider: "wechat", packageCode: "starter", customerId: device });
      assert.equal(created.status, 201);
      const order = created.json.order;
      assert.match(order.outTradeNo, /^vessamo_WX_\d{12}[0-9A-Z]{9}$/);
      assert.match(order.qrCode, new RegExp(`^${suite.service.url}/sandbox/pay/${order.outTradeNo}\\?k=[0-9a-f]{32}$`));
      // The order number alone opens nothing: it travels in return addresses and support mail.
      assert.equal((await getJson(suite.service.url, `/sandbox/pay/${order.outTradeNo}`)).status, 404);
      assert.equal(order.status, "pending");

      const page = await getJson(order.qrCode, "");
      assert.equal(page.status, 200);
      assert.match(page.text, /¥99/);

      // The payer presses pay several times at once: one credit.
      const presses = await Promise.all(
        Array.from({ length: 20 }, () => fetch(order.qrCode, { method: "POST", redirect: "manual" })),
      );
      for (const press of presses) {
        assert.equal(press.status, 303);
        assert.equal(press.headers.get("location"), `/payment/success?out_trade_no=${order.outTradeNo}&trade_status=SUCCESS`);
      }
      const polled = await getJson(suite.service.url, `/api/payment/orders/${order.id}`);
      assert.equal(polled.json.order.status, "paid");
      // Whoever holds only the order number learns its state, never the device id.
      for (const path of [`/api/payment/orders/status?out_trade_no=${encodeURIComponent(order.outTradeNo)}`, `/api/payment/orders/${order.id}`,
        `/api/payment/orders/${order.id}?customerId=${randomDeviceId()}`]) {
        const anonymous = await getJson(suite.service.url, path);
        assert.equal(anonymous.status, 200, path);
        assert.equal(anonymous.json.order.status, "paid", path);
        assert.equal(anonymous.json.order.points, 9900, path);
        assert.equal("customerId" in anonymous.json.order, false, path);
        assert.equal(anonymous.text.includes(device), false, path);
      }
      const byNumber = await getJson(suite.service.url, `/api/payment/orders/status?out_trade_no=${encodeURIComponent(order.outTradeNo)}&customerId=${device}`);
      assert.equal(byNumber.json.order.customerId, device);
      assert.equal(byNumber.json.order.amountYuan, "99");
      assert.equal(byNumber.json.order.points, 9900);
      const balance = await getJson(suite.service.url, `/api/payment/balance?customerId=${device}`);
      assert.equal(balance.json.balance.points, 9900);

      // The return page's address answers the interface document.
      const returnPage = await getJson(suite.service.url, `/payment/success?out_trade_no=${order.outTradeNo}&trade_status=SUCCESS`);
      assert.equal(returnPage.status, 200);
      assert.match(returnPage.text, /id="root"/);
    });

    test("the desktop host's origin may call the API, another site may not", async () => {
      const preflight = (origin) =>
        fetch(`${suite.service.url}/api/events`, {
          method: "OPTIONS",
          headers: { Origin: origin, "Access-Control-Request-Method": "POST", "Access-Control-Request-Headers": "content-type" },
        });
      const allowed = await preflight("vessamo://localhost");
      assert.equal(allowed.status, 204);
      assert.equal(allowed.headers.get("access-control-allow-origin"), "vessamo://localhost");
      const refused = await preflight("https://evil.example");
      assert.equal(refused.status, 403);
      assert.equal(refused.headers.get("access-control-allow-origin"), null);
    });

    test("bad input answers a JSON error", async () => {
      const huge = await fetch(`${suite.service.url}/api/events`, {
        method: "POST",
        headers: { "Content-Type": "application/json" },
        body: JSON.stringify({ padding: "x".repeat(70 * 1024) }),
      });
      assert.equal(huge.status, 413);
      assert.equal((await huge.json()).error.code, "body_too_large");
      const badId = await postJson(suite.service.url, "/api/privacy/export", { anonymous_device_id: "vs_not valid" });
      assert.equal(badId.status, 400);
      const unknown = await getJson(suite.service.url, "/api/payments");
      assert.equal(unknown.status, 404);
      assert.equal(unknown.json.error.code, "unknown_route");
    });
  });
}

describe("service with no payment set-up", () => {
  const suite = serviceForSuite();

  test("no provider is ready, orders are refused and the sandbox is off", async () => {
    const readiness = await getJson(suite.service.url, "/api/payment/readiness");
    assert.deepEqual(readiness.json.readiness.providers, {
      alipay: { configured: false, status: "not_configured", sandbox: false },
      wechat: { configured: false, status: "not_configured", sandbox: false },
    });
    const order = await postJson(suite.service.url, "/api/payment/orders", { provider: "alipay", amount: 19, customerId: randomDeviceId() });
    assert.equal(order.status, 503);
    assert.equal(order.json.error.code, "provider_not_ready");
    const page = await getJson(suite.service.url, "/sandbox/pay/vessamo_WX_260616080000ABCDEFGHI");
    assert.doesNotMatch(page.text, /沙箱/);
  });
});
