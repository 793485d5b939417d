// The built service against careless and hostile callers over real HTTP: input the
// interface never sends, quotas, a database file removed or replaced under it, cross-site
// posts to the sandbox pay page, links out of the downloads folder and misspelt settings.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { createHash } from "node:crypto";
import { copyFileSync, mkdirSync, renameSync, rmSync, symlinkSync, writeFileSync } from "node:fs";
import { after, before, describe, test } from "node:test";
import { getJson, makeWorkDir, postJson, randomDeviceId, serviceForSuite, startService } from "./support/serviceProcess.mjs";

const workStates = ["active_working", "focused_working", "meeting", "away", "nap_or_rest", "off_work"];

function decisionOf(device, changes = {}) {
  return {
    anonymous_device_id: device,
    work_state: "focused_working",
    minutes_since_last_break: 10,
    minutes_since_stand: 20,
    snoozes_today: 0,
    completed_today: 0,
    reminder_intensity: "standard",
    reminders_paused: false,
    ...changes,
  };
}

function eventOf(device, changes = {}) {
  return {
    anonymous_device_id: device,
    event_type: "routine_completed",
    work_state: "focused_working",
    routine_id: "stand-break",
    action_id: "stand_reach_001",
    duration_seconds: 20,
    occurred_at: "2026-06-16 08:05:09",
    payload: { actionIndex: 1, totalActions: 3 },
    ...changes,
  };
}

function orderOf(device, changes = {}) {
  return { provider: "wechat", customerId: device, ...changes };
}

/** POST of a body written as raw text (JSON.stringify cannot write a key twice). */
async function postText(base, path, text) {
  const response = await fetch(base + path, { method: "POST", headers: { "Content-Type": "application/json" }, body: text });
  const body = await response.text();
  return { status: response.status, json: JSON.parse(body), headers: response.headers };
}

describe("input the interface never sends", () => {
  const suite = serviceForSuite({ VESSAMO_PAYMENT_SANDBOX: "on" });

  const device = randomDeviceId();
  const refused = [
    ["an amount with a third decimal", "/api/payment/orders", orderOf(device, { amount: 1.001 }), "amount_precision", "amount"],
    ["an amount with eight decimals", "/api/payment/orders", orderOf(device, { amount: 1.00000001 }), "amount_precision", "amount"],
    ["an amount with nine decimals", "/api/payment/orders", orderOf(device, { amount: 19.000000001 }), "amount_precision", "amount"],
    ["an unknown work state in a decision", "/api/decision", decisionOf(device, { work_state: "sleeping" }), "invalid_member", "work_state"],
    ["a work state in capitals", "/api/decision", decisionOf(device, { work_state: "MEETING" }), "invalid_member", "work_state"],
    ["an unknown reminder intensity", "/api/decision", decisionOf(device, { reminder_intensity: "relentless" }), "invalid_member", "reminder_intensity"],
    ["an unknown work state in an event", "/api/events", eventOf(device, { work_state: "x" }), "invalid_member", "work_state"],
    ["an unknown event type", "/api/events", eventOf(device, { event_type: "routine_started" }), "invalid_member", "event_type"],
    ["a NUL inside the routine id", "/api/events", eventOf(device, { routine_id: "stand-break\u0000x" }), "invalid_member", "routine_id"],
    ["a line break inside the action id", "/api/events", eventOf(device, { action_id: "stand\nreach" }), "invalid_member", "action_id"],
    ["a DEL inside the action id", "/api/events", eventOf(device, { action_id: "stand\u007freach" }), "invalid_member", "action_id"],
    ["an escape inside the provider", "/api/payment/orders", orderOf(device, { provider: "wechat\u001b", packageCode: "starter" }), "invalid_member", "provider"],
  ];
  for (const [name, path, body, code, member] of refused) {
    test(`${name} is refused, naming the member`, async () => {
      const answer = await postJson(suite.service.url, path, body);
      assert.equal(answer.status, 400, answer.text);
      assert.equal(answer.json.error.code, code);
      assert.match(answer.json.error.message, new RegExp(member));
    });
  }

  const duplicated = [
    ["the device id twice", "/api/privacy/export", `{"anonymous_device_id":"${randomDeviceId()}","anonymous_device_id":"${device}"}`, "anonymous_device_id"],
    ["an amount twice", "/api/payment/orders", `{"provider":"wechat","amount":1,"amount":5000,"customerId":"${device}"}`, "amount"],
    ["a key twice inside the payload", "/api/events", JSON.stringify(eventOf(device)).replace('"actionIndex":1', '"actionIndex":1,"actionIndex":2'), "actionIndex"],
  ];
  for (const [name, path, text, member] of duplicated) {
    test(`a body with ${name} is refused`, async () => {
      const answer = await postText(suite.service.url, path, text);
      assert.equal(answer.status, 400);
      assert.equal(answer.json.error.code, "duplicate_member");
      assert.match(answer.json.error.message, new RegExp(member));
    });
  }

  test("the same key in two different objects is no duplicate", async () => {
    const text = JSON.stringify(eventOf(randomDeviceId(), { payload: { routine_id: "inside" } }));
    assert.equal((await postText(suite.service.url, "/api/events", text)).status, 201);
  });

  test("every value the interface sends is accepted", async () => {
    const accepted = [
      ...workStates.map((work_state) => ["/api/decision", decisionOf(randomDeviceId(), { work_state }), 200]),
      ...["gentle", "standard", "strict", null].map((reminder_intensity) => ["/api/decision", decisionOf(randomDeviceId(), { reminder_intensity }), 200]),
      ["/api/decision", decisionOf(randomDeviceId(), { reminder_intensity: undefined }), 200],
      ...workStates.map((work_state) => ["/api/events", eventOf(randomDeviceId(), { work_state }), 201]),
      ["/api/events", eventOf(randomDeviceId(), { event_type: "routine_snoozed", payload: { remainingSeconds: 25 }, routine_id: "稍后-休息" }), 201],
      ...[1, 19, 19.9, 19.99, 4999.99, 5000].map((amount) => ["/api/payment/orders", orderOf(randomDeviceId(), { amount }), 201]),
    ];
    for (const [path, body, status] of accepted) {
      const answer = await postJson(suite.service.url, path, body);
      assert.equal(answer.status, status, `${path} ${JSON.stringify(body)}: ${answer.text}`);
    }
  });
});

describe("quotas", () => {
  const suite = serviceForSuite({
    VESSAMO_PAYMENT_SANDBOX: "on",
    VESSAMO_EVENTS_PER_DEVICE_PER_MINUTE: "3",
    VESSAMO_DECISIONS_PER_DEVICE_PER_MINUTE: "2",
    VESSAMO_PENDING_ORDERS_PER_CUSTOMER: "2",
  });

  const cases = [
    ["events", "/api/events", eventOf, 3, 201],
    ["decisions", "/api/decision", decisionOf, 2, 200],
    ["pending orders", "/api/payment/orders", (device) => orderOf(device, { packageCode: "starter" }), 2, 201],
  ];
  for (const [name, path, bodyOf, limit, success] of cases) {
    test(`${name} past the quota of one device answer 429 with Retry-After; other devices go on`, async () => {
      const device = randomDeviceId();
      for (let i = 0; i < limit; i += 1) assert.equal((await postJson(suite.service.url, path, bodyOf(device))).status, success);
      const over = await postJson(suite.service.url, path, bodyOf(device));
      assert.equal(over.status, 429, over.text);
      assert.equal(over.json.error.code, "quota_exceeded");
      const wait = Number(over.headers.get("retry-after"));
      assert.ok(Number.isInteger(wait) && wait >= 1, `Retry-After ${over.headers.get("retry-after")}`);
      assert.ok(wait <= (name === "pending orders" ? 1800 : 60), `Retry-After ${wait}`);
      // A refused request is not counted, and other devices have their own quota.
      assert.equal((await postJson(suite.service.url, path, bodyOf(device))).status, 429);
      assert.equal((await postJson(suite.service.url, path, bodyOf(randomDeviceId()))).status, success);
    });
  }

  test("an order paid no longer counts as pending", async () => {
    const device = randomDeviceId();
    const first = (await postJson(suite.service.url, "/api/payment/orders", orderOf(device, { packageCode: "starter" }))).json.order;
    await postJson(suite.service.url, "/api/payment/orders", orderOf(device, { amount: 5 }));
    assert.equal((await postJson(suite.service.url, "/api/payment/orders", orderOf(device, { amount: 6 }))).status, 429);
    const paid = await fetch(first.qrCode, { method: "POST", redirect: "manual" });
    assert.equal(paid.status, 303);
    assert.equal((await postJson(suite.service.url, "/api/payment/orders", orderOf(device, { amount: 6 }))).status, 201);
  });
});

describe("callbacks that fail verification", () => {
  test("are counted in the log and never stored", async () => {
    const work = makeWorkDir();
    const dataDir = `${work.dir}/data`;
    const service = await startService({ VESSAMO_DATA_DIR: dataDir, VESSAMO_DIST_DIR: `${work.dir}/dist`, VESSAMO_PAYMENT_SANDBOX: "on" });
    try {
      const forged = JSON.stringify({ out_trade_no: "vessamo_WX_260616080000ABCDEFGHI", amount_fen: 9900, signature: "00" });
      for (let i = 0; i < 200; i += 1) {
        const response = await fetch(`${service.url}/api/payment/notify/${i % 2 ? "sandbox" : "nobody"}`, {
          method: "POST",
          headers: { "Content-Type": "application/json" },
          body: forged,
        });
        await response.arrayBuffer();
        assert.notEqual(response.status, 200);
      }
    } finally {
      await service.stop();
    }
    try {
      assert.match(service.log(), /payment callback\(s\) refused/);
      const stored = execFileSync("sqlite3", [`${dataDir}/vessamo-service.sqlite3`, "SELECT COUNT(*) FROM payment_callbacks"]).toString().trim();
      assert.equal(stored, "0");
    } finally {
      work.cleanup();
    }
  });
});

describe("a database file removed or replaced under the running service", () => {
  const changes = [
    ["removed", (file) => rmSync(file)],
    ["replaced by another file", (file) => {
      copyFileSync(file, `${file}.other`);
      renameSync(`${file}.other`, file);
    }],
  ];
  for (const [name, change] of changes) {
    test(`${name}: writes answer 503 and the log says so once; reads go on`, async () => {
      const work = makeWorkDir();
      const dataDir = `${work.dir}/data`;
      const service = await startService({ VESSAMO_DATA_DIR: dataDir, VESSAMO_DIST_DIR: `${work.dir}/dist`, VESSAMO_PAYMENT_SANDBOX: "on" });
      try {
        const device = randomDeviceId();
        assert.equal((await postJson(service.url, "/api/events", eventOf(device))).status, 201);
        change(`${dataDir}/vessamo-service.sqlite3`);
        const writes = [
          ["/api/events", eventOf(device)],
          ["/api/decision", decisionOf(device)],
          ["/api/payment/orders", orderOf(device, { packageCode: "starter" })],
          ["/api/privacy/delete", { anonymous_device_id: device }],
          ["/api/events", eventOf(randomDeviceId())],
        ];
        for (const [path, body] of writes) {
          const answer = await postJson(service.url, path, body);
          assert.equal(answer.status, 503, `${path}: ${answer.text}`);
          assert.equal(answer.json.error.code, "storage_replaced");
        }
        assert.equal((await getJson(service.url, "/api/payment/readiness")).status, 200);
        const lines = service.log().split("\n").filter((line) => /was removed or replaced/.test(line));
        assert.equal(lines.length, 1, service.log());
      } finally {
        await service.stop();
        work.cleanup();
      }
    });
  }
});

describe("the sandbox pay page and posts from other sites", () => {
  const suite = serviceForSuite({ VESSAMO_PAYMENT_SANDBOX: "on" });

  test("a press posted from another site is refused; one from the page itself pays", async () => {
    const device = randomDeviceId();
    const order = (await postJson(suite.service.url, "/api/payment/orders", orderOf(device, { packageCode: "starter" }))).json.order;
    const press = (headers) => fetch(order.qrCode, { method: "POST", redirect: "manual", headers });
    const foreign = [
      { Origin: "https://evil.example" },
      { Origin: "null" },
      { Origin: suite.service.url.replace("127.0.0.1", "localhost") },
      { "Sec-Fetch-Site": "cross-site" },
      { "Sec-Fetch-Site": "same-site" },
      { Origin: suite.service.url, "Sec-Fetch-Site": "cross-site" },
    ];
    for (const headers of foreign) {
      const answer = await press(headers);
      assert.equal(answer.status, 403, JSON.stringify(headers));
      assert.match(await answer.text(), /其他网站提交的付款已拒绝/);
    }
    assert.equal((await getJson(suite.service.url, `/api/payment/orders/${order.id}`)).json.order.status, "pending");
    assert.equal((await getJson(suite.service.url, `/api/payment/balance?customerId=${device}`)).json.balance.points, 0);

    const own = await press({ Origin: suite.service.url, "Sec-Fetch-Site": "same-origin" });
    assert.equal(own.status, 303);
    assert.equal((await getJson(suite.service.url, `/api/payment/balance?customerId=${device}`)).json.balance.points, 9900);
  });
});

describe("downloads and symbolic links", () => {
  let service;
  let work;
  let downloads;
  const outside = "a file outside the downloads folder";
  const installer = "MZ installer bytes";
  const sha256 = (text) => createHash("sha256").update(text).digest("hex");
  before(async () => {
    work = makeWorkDir();
    downloads = `${work.dir}/downloads`;
    mkdirSync(downloads);
    writeFileSync(`${work.dir}/secret.bin`, outside);
    writeFileSync(`${work.dir}/secret.json`, JSON.stringify({ version: "9.9.9", bytes: outside.length, sha256: sha256(outside), path: "/downloads/out.exe" }));
    writeFileSync(`${downloads}/vessamo-windows-0.1.0-setup.exe`, installer);
    symlinkSync(`${work.dir}/secret.bin`, `${downloads}/vessamo-windows-9.9.9-setup.exe`);
    symlinkSync("../secret.bin", `${downloads}/out.exe`);
    symlinkSync("vessamo-windows-0.1.0-setup.exe", `${downloads}/vessamo-latest-setup.exe`);
    symlinkSync(`${work.dir}/secret.json`, `${downloads}/latest.json`);
    service = await startService({ VESSAMO_DATA_DIR: `${work.dir}/data`, VESSAMO_DIST_DIR: `${work.dir}/dist`, VESSAMO_DOWNLOADS_DIR: downloads });
  });
  after(async () => {
    await service?.stop();
    work?.cleanup();
  });

  test("a link out of the folder is never served, one within it is", async () => {
    const cases = [
      ["/downloads/vessamo-windows-9.9.9-setup.exe", 404],
      ["/downloads/out.exe", 404],
      ["/downloads/vessamo-latest-setup.exe", 200],
      ["/downloads/vessamo-windows-0.1.0-setup.exe", 200],
    ];
    for (const [path, status] of cases) {
      const answer = await getJson(service.url, path);
      assert.equal(answer.status, status, path);
      assert.equal(answer.text.includes(outside), false, path);
    }
  });

  test("latest.json neither follows a link out nor publishes the size and digest of a file outside", async () => {
    // The linked record is not read: the record is made from the installer in the folder.
    const made = await getJson(service.url, "/downloads/latest.json");
    assert.deepEqual(made.json, { version: "0.1.0", bytes: installer.length, sha256: sha256(installer), path: "/downloads/vessamo-windows-0.1.0-setup.exe" });

    // A record in the folder naming a file that leads out is not published at all.
    rmSync(`${downloads}/latest.json`);
    writeFileSync(`${downloads}/latest.json`, JSON.stringify({ version: "9.9.9", bytes: outside.length, sha256: sha256(outside), path: "/downloads/out.exe" }));
    const refused = await getJson(service.url, "/downloads/latest.json");
    assert.equal(refused.status, 404);
    assert.equal(refused.text.includes(sha256(outside)), false);
  });
});

describe("settings files", () => {
  test("an unknown VESSAMO_ name in a settings file stops the start with a message naming it", async () => {
    const work = makeWorkDir();
    try {
      const file = `${work.dir}/service.env`;
      writeFileSync(file, "# misspelt names\nVESSAMO_PROT=9000\nVESSAMO_DIST_DIR=dist\nVESSAMO_EVENTS_PER_DEVICE_PER_HOUR=5\nOTHER_TOOL=1\n");
      await assert.rejects(startService({ VESSAMO_DATA_DIR: `${work.dir}/data`, VESSAMO_SETTINGS_FILE: file }), (error) => {
        assert.match(error.message, /exited with 2/);
        assert.match(error.message, /do not exist: VESSAMO_EVENTS_PER_DEVICE_PER_HOUR, VESSAMO_PROT/);
        return true;
      });
      // Known names start it; VESSAMO_ variables of other programs in the environment are no settings file.
      writeFileSync(file, `VESSAMO_DIST_DIR=${work.dir}/dist\nVESSAMO_EVENTS_PER_DEVICE_PER_MINUTE=5\n`);
      const service = await startService({ VESSAMO_DATA_DIR: `${work.dir}/data`, VESSAMO_SETTINGS_FILE: file, VESSAMO_SERVICE_BASE_URL: "x" });
      await service.stop();
    } finally {
      work.cleanup();
    }
  });
});
