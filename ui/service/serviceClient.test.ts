import { createServer, type IncomingMessage, type Server } from "node:http";
import type { AddressInfo } from "node:net";
import { afterAll, beforeAll, beforeEach, describe, expect, it } from "vitest";
import type { DecisionInput } from "../agent/decision";
import type { ServiceClient } from "../agent/ports/serviceClient";
import { createServiceClient, formatOccurredAt } from "./serviceClient";

// A real HTTP server on loopback, answering from a script, stands in for the service.
interface Seen {
  method: string;
  url: string;
  headers: IncomingMessage["headers"];
  body: string;
}
type Reply = { status: number; body: string; type?: string } | "hang";

let server: Server;
let baseUrl: string;
let seen: Seen[] = [];
let reply: (req: Seen) => Reply = () => ({ status: 200, body: "{}" });

beforeAll(async () => {
  server = createServer((req, res) => {
    let body = "";
    req.on("data", (chunk) => (body += chunk));
    req.on("end", () => {
      const request = { method: req.method ?? "", url: req.url ?? "", headers: req.headers, body };
      seen.push(request);
      const answer = reply(request);
      if (answer === "hang") return;
      res.writeHead(answer.status, { "Content-Type": answer.type ?? "application/json" });
      res.end(answer.body);
    });
  });
  await new Promise<void>((resolve) => server.listen(0, "127.0.0.1", resolve));
  baseUrl = `http://127.0.0.1:${(server.address() as AddressInfo).port}`;
});
afterAll(() => {
  server.closeAllConnections();
  server.close();
});
beforeEach(() => {
  seen = [];
});

const moment = Date.parse("2026-06-16T23:59:59.999Z");
function client(timeoutMs?: number): ServiceClient {
  return createServiceClient({ baseUrl, fetch: globalThis.fetch.bind(globalThis), now: () => moment, timeoutMs });
}
const input: DecisionInput = {
  anonymousDeviceId: "vs_abc",
  workState: "off_work",
  minutesSinceLastBreak: 74,
  minutesSinceStand: 74,
  snoozesToday: 1,
  completedToday: 2,
  reminderIntensity: "strict",
  remindersPaused: false,
};
const html = { status: 200, body: "<!doctype html><title>Vessamo</title>", type: "text/html" };

describe("answer handling", () => {
  const everyRecordCall: [string, (c: ServiceClient) => Promise<unknown>][] = [
    ["requestDecision", (c) => c.requestDecision(input)],
    ["fetchPaymentReadiness", (c) => c.fetchPaymentReadiness()],
    ["fetchPointBalance", (c) => c.fetchPointBalance("vs_abc")],
    ["fetchLatestRelease", (c) => c.fetchLatestRelease()],
    ["createPaymentOrder", (c) => c.createPaymentOrder({ provider: "wechat", packageCode: "pro", customerId: "vs_abc" })],
    ["requestServerExport", (c) => c.requestServerExport("vs_abc")],
    ["requestServerDelete", (c) => c.requestServerDelete("vs_abc")],
    ["fetchPaymentOrder", (c) => c.fetchPaymentOrder(7)],
    ["fetchPaymentOrderStatus", (c) => c.fetchPaymentOrderStatus("vessamo_WX_1")],
  ];

  it.each(everyRecordCall)("%s gives none for an HTML page with status 200", async (_name, call) => {
    reply = () => html;
    expect(await call(client())).toBeNull();
  });

  it.each(everyRecordCall)("%s gives none for status 500 even with a JSON envelope", async (_name, call) => {
    const envelope = { decision: { headline: "x" }, readiness: {}, balance: { points: 1 }, order: { id: 1 }, data: 1, result: { deleted: {} }, version: "1" };
    reply = () => ({ status: 500, body: JSON.stringify(envelope) });
    expect(await call(client())).toBeNull();
  });

  it.each(everyRecordCall)("%s gives none when nobody listens", async (_name, call) => {
    const closed = createServiceClient({ baseUrl: "http://127.0.0.1:9", fetch: globalThis.fetch.bind(globalThis), now: () => moment });
    expect(await call(closed)).toBeNull();
  });

  it("gives none after the time limit when the service never answers", async () => {
    reply = () => "hang";
    expect(await client(200).fetchPaymentReadiness()).toBeNull();
    expect(await client(200).reportEvent({ anonymousDeviceId: "vs", eventType: "routine_snoozed", workState: "meeting", routineId: "r", actionId: "a", durationSeconds: 1 })).toBe(false);
  });

  it.each([
    ["null decision", '{"decision":null}'],
    ["no decision member", '{"other":1}'],
    ["false decision", '{"decision":false}'],
    ["zero decision", '{"decision":0}'],
    ["empty-text decision", '{"decision":""}'],
    ["JSON null body", "null"],
  ])("a decision answer with %s is none", async (_label, body) => {
    reply = () => ({ status: 200, body });
    expect(await client().requestDecision(input)).toBeNull();
  });

  it("maps the decision by name and copies values unchecked, missing members left without value", async () => {
    reply = () => ({
      status: 200,
      body: JSON.stringify({ decision: { interrupt_policy: "dance", recommended_routine_id: "nope", headline: 3, extra: true } }),
    });
    expect(await client().requestDecision(input)).toEqual({
      interruptPolicy: "dance",
      recommendedRoutineId: "nope",
      headline: 3,
      reason: undefined,
      tone: undefined,
      nextStandMinutes: undefined,
    });
  });
});

describe("requests", () => {
  it("sends the decision input as compact snake_case JSON in order", async () => {
    reply = () => ({ status: 200, body: "{}" });
    await client().requestDecision(input);
    expect(seen[0]).toMatchObject({ method: "POST", url: "/api/decision" });
    expect(seen[0]!.headers["content-type"]).toBe("application/json");
    expect(seen[0]!.body).toBe(
      '{"anonymous_device_id":"vs_abc","work_state":"off_work","minutes_since_last_break":74,"minutes_since_stand":74,"snoozes_today":1,"completed_today":2,"reminder_intensity":"strict","reminders_paused":false}',
    );
  });

  it("sends a missing intensity as standard and a non-boolean pause flag as false", async () => {
    const loose = { ...input, reminderIntensity: undefined, remindersPaused: "yes" } as unknown as DecisionInput;
    await client().requestDecision(loose);
    const body = JSON.parse(seen[0]!.body);
    expect([body.reminder_intensity, body.reminders_paused]).toEqual(["standard", false]);
  });

  it.each([
    ["a custom amount", { provider: "wechat", amount: 19, customerId: "vs_a" }, '{"provider":"wechat","amount":19,"customerId":"vs_a"}'],
    ["a package", { provider: "alipay", packageCode: "pro", customerId: "vs_a" }, '{"provider":"alipay","packageCode":"pro","customerId":"vs_a"}'],
  ] as const)("an order for %s sends exactly its members", async (_label, request, body) => {
    reply = () => ({ status: 200, body: '{"order":{"id":5,"status":"pending"}}' });
    expect(await client().createPaymentOrder(request)).toEqual({ id: 5, status: "pending" });
    expect(seen[0]!.body).toBe(body);
  });

  it("reports an event with a truncated UTC time and an empty payload, true on success even for HTML", async () => {
    reply = () => html;
    const ok = await client().reportEvent({
      anonymousDeviceId: "vs_a",
      eventType: "routine_completed",
      workState: "focused_working",
      routineId: "focus-reset",
      actionId: "eyes_look_away_001",
      durationSeconds: 12,
    });
    expect(ok).toBe(true);
    expect(seen[0]!.body).toBe(
      '{"anonymous_device_id":"vs_a","event_type":"routine_completed","work_state":"focused_working","routine_id":"focus-reset","action_id":"eyes_look_away_001","duration_seconds":12,"occurred_at":"2026-06-16 23:59:59","payload":{}}',
    );
    reply = () => ({ status: 503, body: "{}" });
    expect(await client().reportEvent({ anonymousDeviceId: "vs_a", eventType: "routine_snoozed", workState: "x", routineId: "r", actionId: "a", durationSeconds: 0 })).toBe(false);
  });

  it("asks the three look-ups to bypass caches, with form-encoded query parameters", async () => {
    const seenCache: (string | undefined)[] = [];
    const recording = createServiceClient({
      baseUrl,
      now: () => moment,
      fetch: (url, init) => {
        seenCache.push(`${String(url).slice(baseUrl.length)} ${init?.cache ?? "default"}`);
        return globalThis.fetch(url, init);
      },
    });
    reply = () => ({ status: 200, body: '{"balance":{"points":5},"readiness":{"providers":{}},"version":"0.1.0","order":{"id":1}}' });
    expect(await recording.fetchPointBalance("vs a&b")).toEqual({ points: 5 });
    expect(await recording.fetchPaymentReadiness()).toEqual({ providers: {} });
    expect(await recording.fetchLatestRelease()).toMatchObject({ version: "0.1.0" });
    await recording.fetchPaymentOrderStatus("vessamo_WX_1 2");
    await recording.fetchPaymentOrder("12");
    await recording.fetchPaymentOrderStatus("vessamo_WX_1", "vs_a&b");
    await recording.fetchPaymentOrder("12", "vs_a");
    await recording.requestDecision(input);
    expect(seenCache).toEqual([
      "/api/payment/balance?customerId=vs+a%26b no-store",
      "/api/payment/readiness no-store",
      "/downloads/latest.json no-store",
      "/api/payment/orders/status?out_trade_no=vessamo_WX_1+2 default",
      "/api/payment/orders/12 default",
      // With the device id, to prove the order is this device's.
      "/api/payment/orders/status?out_trade_no=vessamo_WX_1&customerId=vs_a%26b default",
      "/api/payment/orders/12?customerId=vs_a default",
      "/api/decision default",
    ]);
    expect(seen.filter((s) => s.method === "GET").every((s) => s.body === "" && !s.headers["content-type"])).toBe(true);
  });

  it("sends the privacy requests with the device id and hands over data and result", async () => {
    reply = (req) =>
      req.url === "/api/privacy/export"
        ? { status: 200, body: '{"data":{"events":[1,2]}}' }
        : { status: 200, body: '{"result":{"deleted":{"events":3,"decisions":12}}}' };
    expect(await client().requestServerExport("vs_a")).toEqual({ events: [1, 2] });
    expect(await client().requestServerDelete("vs_a")).toEqual({ deleted: { events: 3, decisions: 12 } });
    expect(seen.map((s) => s.body)).toEqual(['{"anonymous_device_id":"vs_a"}', '{"anonymous_device_id":"vs_a"}']);
  });

  it("keeps an order id from steering the look-up to another path", async () => {
    reply = () => ({ status: 200, body: '{"order":{"id":1}}' });
    await client().fetchPaymentOrder("../../admin");
    expect(seen[0]!.url).toBe("/api/payment/orders/..%2F..%2Fadmin");
  });
});

describe("formatOccurredAt", () => {
  it.each([
    ["2026-06-16T23:59:59.999Z", "2026-06-16 23:59:59"],
    ["2026-06-16T08:05:09.123Z", "2026-06-16 08:05:09"],
  ])("%s -> %s", (iso, text) => {
    expect(formatOccurredAt(Date.parse(iso))).toBe(text);
  });
});
