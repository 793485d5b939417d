// Two instances of the built service on one PostgreSQL database, as behind a load balancer:
// started at the same moment on an empty database, each serves what the other stored,
// and duplicate payment notifications split across both credit once. Runs when the test
// script has started its throwaway cluster.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { randomBytes } from "node:crypto";
import { after, before, describe, test } from "node:test";
import { deliverAlipay, startAlipayStandIn } from "./support/alipayStandIn.mjs";
import { getJson, makeWorkDir, postJson, randomDeviceId, startService } from "./support/serviceProcess.mjs";

const clusterUrl = process.env.VESSAMO_TEST_DATABASE_URL;

function psql(url, sql) {
  execFileSync("psql", [url, "-qAt", "-v", "ON_ERROR_STOP=1", "-c", sql], { stdio: ["ignore", "pipe", "pipe"] });
}

describe("two service instances on one PostgreSQL database", { skip: !clusterUrl && "no PostgreSQL test cluster" }, () => {
  let instances = [];
  let standIn;
  let work;
  let databaseUrl;
  let database;
  before(async () => {
    work = makeWorkDir();
    // A database of its own, empty, so that both instances create the schema at once.
    database = `vessamo_two_${randomBytes(4).toString("hex")}`;
    psql(clusterUrl, `CREATE DATABASE ${database}`);
    const url = new URL(clusterUrl);
    url.pathname = `/${database}`;
    databaseUrl = url.toString();
    standIn = await startAlipayStandIn(work.dir);
    const settings = { VESSAMO_DIST_DIR: `${work.dir}/dist`, VESSAMO_DATABASE_URL: databaseUrl, VESSAMO_DATABASE_POOL: "4", ...standIn.settings };
    instances = await Promise.all([startService(settings), startService(settings)]);
  });
  after(async () => {
    await Promise.all(instances.map((instance) => instance.stop()));
    await standIn?.close();
    work?.cleanup();
    if (database) psql(clusterUrl, `DROP DATABASE IF EXISTS ${database}`);
  });

  test("events posted to either instance are all exported from each", async () => {
    const device = randomDeviceId();
    for (let i = 0; i < 20; i += 1) {
      const answer = await postJson(instances[i % 2].url, "/api/events", {
        anonymous_device_id: device,
        event_type: "routine_completed",
        work_state: "active_working",
        routine_id: "stand-break",
        action_id: "stand_reach_001",
        duration_seconds: i,
        occurred_at: "2026-06-16 08:05:09",
        payload: { seq: i },
      });
      assert.equal(answer.status, 201, answer.text);
    }
    for (const instance of instances) {
      const exported = await postJson(instance.url, "/api/privacy/export", { anonymous_device_id: device });
      assert.equal(exported.status, 200);
      assert.deepEqual(exported.json.data.events.map((e) => e.payload.seq).sort((a, b) => a - b), [...Array(20).keys()]);
    }
  });

  test("100 duplicate notifications split across both instances credit the order once", async () => {
    const device = randomDeviceId();
    const created = await postJson(instances[0].url, "/api/payment/orders", { provider: "alipay", packageCode: "starter", customerId: device });
    assert.equal(created.status, 201, created.text);
    const order = created.json.order;
    standIn.pay(order.outTradeNo);
    const notification = standIn.notification(order.outTradeNo);
    const answers = await Promise.all(Array.from({ length: 100 }, (_, i) => deliverAlipay(instances[i % 2].url, notification)));
    for (const answer of answers) assert.deepEqual(answer, { status: 200, text: "success" });
    for (const instance of instances) {
      assert.equal((await getJson(instance.url, `/api/payment/balance?customerId=${device}`)).json.balance.points, 9900);
      assert.equal((await getJson(instance.url, `/api/payment/orders/${order.id}`)).json.order.status, "paid");
    }
  });
});
