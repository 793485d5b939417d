// SIGKILL during a burst of event posts: every event that got a success answer is in the
// embedded database after a restart.
import assert from "node:assert/strict";
import { test } from "node:test";
import { makeWorkDir, randomDeviceId, startService, stopProcess } from "./support/serviceProcess.mjs";

const WORKERS = 16;

test("events answered with success survive a SIGKILL of the service", async () => {
  const work = makeWorkDir();
  // One device posts far more than a person would: no quota.
  const settings = { VESSAMO_DATA_DIR: `${work.dir}/data`, VESSAMO_DIST_DIR: `${work.dir}/dist`, VESSAMO_EVENTS_PER_DEVICE_PER_MINUTE: "0" };
  const device = randomDeviceId();
  const acknowledged = new Set();
  let failed = 0;
  let service;
  try {
    service = await startService(settings);
    let stopping = false;
    let sequence = 0;
    const worker = async () => {
      while (!stopping) {
        const seq = sequence++;
        try {
          const response = await fetch(`${service.url}/api/events`, {
            method: "POST",
            headers: { "Content-Type": "application/json" },
            body: JSON.stringify({
              anonymous_device_id: device,
              event_type: seq % 2 ? "routine_snoozed" : "routine_completed",
              work_state: "active_working",
              routine_id: "focus-reset",
              action_id: "eye_focus_001",
              duration_seconds: seq % 45,
              occurred_at: "2026-06-16 08:05:09",
              payload: { seq },
            }),
          });
          await response.arrayBuffer();
          if (response.status === 201) acknowledged.add(seq);
        } catch {
          // The service died under this request: no answer, no promise made.
          failed++;
          return;
        }
      }
    };
    const burst = Array.from({ length: WORKERS }, worker);
    // Kill once the burst is well under way, with requests in flight.
    while (acknowledged.size < 300) await new Promise((r) => setTimeout(r, 5));
    await stopProcess(service.child, "SIGKILL");
    stopping = true;
    await Promise.all(burst);
    assert.equal(service.child.signalCode, "SIGKILL");

    service = await startService(settings);
    const response = await fetch(`${service.url}/api/privacy/export`, {
      method: "POST",
      headers: { "Content-Type": "application/json" },
      body: JSON.stringify({ anonymous_device_id: device }),
    });
    const stored = (await response.json()).data.events.map((e) => e.payload.seq);
    const storedSet = new Set(stored);
    const lost = [...acknowledged].filter((seq) => !storedSet.has(seq));
    assert.deepEqual(lost, [], `${lost.length} acknowledged events were lost`);
    assert.equal(storedSet.size, stored.length, "an event was stored twice");
    // Requests cut off by the kill may or may not have been stored; nothing else was.
    assert.ok(stored.length <= acknowledged.size + WORKERS);
    assert.ok(failed > 0 || acknowledged.size >= 300);
    console.log(`# acknowledged ${acknowledged.size}, stored ${stored.length}, cut off ${failed}`);
  } finally {
    if (service) await stopProcess(service.child);
    work.cleanup();
  }
});
