// Privacy export and delete of a device with a million rows, over real HTTP: the export is
// streamed from one snapshot with flat memory while other requests and writes go on, a
// cut export never looks complete, and the delete goes in batches without stalling others.
// The rows are made in SQL, not over HTTP.
import assert from "node:assert/strict";
import { execFile } from "node:child_process";
import { join } from "node:path";
import { describe, test } from "node:test";
import { fillPostgres, fillSqlite, memoryOf } from "./support/bulkRows.mjs";
import { getJson, makeWorkDir, postJson, randomDeviceId, startService } from "./support/serviceProcess.mjs";

const EVENTS = 1_000_000;
const DECISIONS = 50_000;

const engines = [["sqlite", {}]];
if (process.env.VESSAMO_TEST_DATABASE_URL) {
  engines.push(["postgresql", { VESSAMO_DATABASE_URL: process.env.VESSAMO_TEST_DATABASE_URL }]);
}

function eventOf(deviceId, seq) {
  return {
    anonymous_device_id: deviceId,
    event_type: "routine_completed",
    work_state: "focused_working",
    routine_id: "stand-break",
    action_id: "stand_reach_001",
    duration_seconds: 20,
    occurred_at: "2026-06-16 08:05:09",
    payload: { seq },
  };
}

/** A device with the bulk rows plus one event over HTTP (which makes its device record). */
async function largeDevice(engine, storage, work, events, decisions, extra = {}) {
  const settings = { VESSAMO_DATA_DIR: `${work.dir}/data`, VESSAMO_DIST_DIR: `${work.dir}/dist`, ...storage, ...extra };
  const device = randomDeviceId();
  let service = await startService(settings);
  assert.equal((await postJson(service.url, "/api/events", eventOf(device, 0))).status, 201);
  if (engine === "sqlite") {
    // The file is the service's while it runs: fill it in between.
    await service.stop();
    fillSqlite(join(work.dir, "data", "vessamo-service.sqlite3"), device, events, decisions);
    service = await startService(settings);
  } else {
    fillPostgres(storage.VESSAMO_DATABASE_URL, device, events, decisions);
  }
  return { service, device };
}

function exportRequest(url, device) {
  return fetch(`${url}/api/privacy/export`, {
    method: "POST",
    headers: { "Content-Type": "application/json" },
    body: JSON.stringify({ anonymous_device_id: device }),
  });
}

/**
 * One request from a process of its own, so that this process's reading of a large export
 * does not delay it: resolves with its status and how long it took there (over a
 * connection already open).
 */
function probe(url, body) {
  const script = `
    const [url, body] = process.argv.slice(1);
    const init = body ? { method: "POST", headers: { "Content-Type": "application/json" }, body } : {};
    // The first request of a process pays for loading its HTTP client: not timed.
    await (await fetch(new URL("/api/payment/readiness", url))).arrayBuffer();
    const started = performance.now();
    const response = await fetch(url, init);
    await response.arrayBuffer();
    console.log(JSON.stringify({ status: response.status, ms: performance.now() - started }));`;
  const args = ["--input-type=module", "-e", script, url, ...(body ? [JSON.stringify(body)] : [])];
  return new Promise((resolve, reject) => {
    execFile(process.execPath, args, (error, stdout) => (error ? reject(error) : resolve(JSON.parse(stdout))));
  });
}

async function timed(work) {
  const started = performance.now();
  const answer = await work();
  return { answer, ms: performance.now() - started };
}

for (const [engine, storage] of engines) {
  describe(`a device with ${EVENTS + DECISIONS} rows on ${engine}`, () => {
    test("is exported whole, in chunks, with flat memory, while others are served and write", async () => {
      const work = makeWorkDir();
      const { service, device } = await largeDevice(engine, storage, work, EVENTS, DECISIONS);
      try {
        const pid = service.child.pid;
        const before = memoryOf(pid);
        const started = performance.now();
        const response = await exportRequest(service.url, device);
        assert.equal(response.status, 200);
        assert.equal(response.headers.get("transfer-encoding"), "chunked");
        const reader = response.body.getReader();
        const pieces = [];
        let size = 0;
        const take = async () => {
          const { value, done } = await reader.read();
          if (!done) {
            pieces.push(value);
            size += value.length;
          }
          return done;
        };
        await take();
        // While the export streams: a request that touches no storage, and a write of
        // another device, are both answered.
        const other = randomDeviceId();
        const during = Promise.all([
          probe(`${service.url}/api/payment/readiness`),
          probe(`${service.url}/api/events`, eventOf(other, 1)),
        ]);
        let answered = false;
        during.then(() => (answered = true));
        let finished = false;
        while (!answered && !finished) finished = await take();
        const [readiness, write] = await during;
        assert.equal(readiness.status, 200);
        assert.equal(write.status, 201);
        assert.ok(!finished, "the export ended before the other requests were answered");
        while (!finished) finished = await take();
        const seconds = (performance.now() - started) / 1000;
        const after = memoryOf(pid);

        const text = Buffer.concat(pieces, size).toString("utf8");
        const data = JSON.parse(text).data;
        assert.deepEqual(Object.keys(data), [
          "anonymous_device_id", "exported_at", "device", "events", "decisions", "consents", "not_included",
        ]);
        assert.equal(data.events.length, EVENTS + 1);
        assert.equal(data.decisions.length, DECISIONS);
        assert.deepEqual(data.events.at(-1).payload, { seq: EVENTS });
        assert.equal(data.events.at(-1).received_at.length > 0, true);
        assert.deepEqual(data.not_included, ["payment_orders", "payment_callbacks", "point_ledger"]);
        console.log(
          `# ${engine}: ${(size / 1048576).toFixed(0)} MiB in ${seconds.toFixed(1)} s ` +
            `(${Math.round((EVENTS + DECISIONS) / seconds)} rows/s); service RSS ${before.rss.toFixed(0)} MiB before, ` +
            `${after.rss.toFixed(0)} MiB after, peak ${after.peak.toFixed(0)} MiB; during the export: readiness in ` +
            `${readiness.ms.toFixed(1)} ms, another device's event stored in ${write.ms.toFixed(1)} ms`,
        );
        // Not a target (the benchmark measures that): an export held whole in memory would
        // take far more than the document's size.
        assert.ok(after.peak - before.rss < size / 1048576 / 4, "the export was held in memory");
        // A shared database is left as it was found.
        if (engine !== "sqlite") await postJson(service.url, "/api/privacy/delete", { anonymous_device_id: device });
      } finally {
        await service.stop();
        work.cleanup();
      }
    });

    test("is deleted in batches while others are served", async () => {
      const work = makeWorkDir();
      const { service, device } = await largeDevice(engine, storage, work, EVENTS, DECISIONS);
      try {
        const deletion = timed(() => postJson(service.url, "/api/privacy/delete", { anonymous_device_id: device }));
        await new Promise((r) => setTimeout(r, 200));
        const readiness = await timed(() => getJson(service.url, "/api/payment/readiness"));
        const write = await timed(() => postJson(service.url, "/api/events", eventOf(randomDeviceId(), 1)));
        const { answer, ms } = await deletion;
        assert.equal(readiness.answer.status, 200);
        assert.equal(write.answer.status, 201);
        assert.equal(answer.status, 200);
        assert.deepEqual(answer.json.result.deleted, { events: EVENTS + 1, decisions: DECISIONS, consents: 1, devices: 1 });
        console.log(
          `# ${engine}: deleted in ${(ms / 1000).toFixed(1)} s; meanwhile readiness in ${readiness.ms.toFixed(1)} ms, ` +
            `an event stored in ${write.ms.toFixed(1)} ms`,
        );
        const again = await exportRequest(service.url, device);
        const data = (await again.json()).data;
        assert.equal(data.device, null);
        assert.deepEqual([data.events.length, data.decisions.length], [0, 0]);
      } finally {
        await service.stop();
        work.cleanup();
      }
    });
  });
}

describe("a streamed export that cannot finish", () => {
  test("past its deadline, ends the connection without a complete body", async () => {
    const work = makeWorkDir();
    const { service, device } = await largeDevice("sqlite", {}, work, 300_000, 0, {
      VESSAMO_EXPORT_DEADLINE_SECONDS: "1",
    });
    try {
      const response = await exportRequest(service.url, device);
      assert.equal(response.status, 200);
      // A reader that does not read: the service's writes wait until the deadline passes.
      await new Promise((r) => setTimeout(r, 2500));
      await assert.rejects(response.text(), "a cut export must not read as a whole answer");
      assert.match(service.log(), /streamed answer cut: its deadline passed/);
      // The service is still whole: a small device exports completely.
      const small = randomDeviceId();
      await postJson(service.url, "/api/events", eventOf(small, 7));
      const whole = await exportRequest(service.url, small);
      assert.equal(whole.status, 200);
      assert.deepEqual((await whole.json()).data.events.map((e) => e.payload), [{ seq: 7 }]);
    } finally {
      await service.stop();
      work.cleanup();
    }
  });

  test("whose reader disconnects, stops reading the store", async () => {
    const work = makeWorkDir();
    const { service, device } = await largeDevice("sqlite", {}, work, 300_000, 0);
    try {
      const controller = new AbortController();
      const response = await fetch(`${service.url}/api/privacy/export`, {
        method: "POST",
        headers: { "Content-Type": "application/json" },
        body: JSON.stringify({ anonymous_device_id: device }),
        signal: controller.signal,
      });
      await response.body.getReader().read();
      controller.abort();
      for (let i = 0; i < 50 && !/streamed answer cut/.test(service.log()); i++) {
        await new Promise((r) => setTimeout(r, 100));
      }
      assert.match(service.log(), /streamed answer cut: the connection failed/);
      assert.equal((await getJson(service.url, "/api/payment/readiness")).status, 200);
    } finally {
      await service.stop();
      work.cleanup();
    }
  });
});
