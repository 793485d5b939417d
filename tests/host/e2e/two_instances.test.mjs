// Two hosts at once on one profile (a second start is a second, independent host).
// Both change the preferences through their pages for a while, both are closed and
// end with status 0, and a third host then finds every stored record whole.
import assert from "node:assert/strict";
import { existsSync, readFileSync, writeFileSync, chmodSync } from "node:fs";
import { join } from "node:path";
import { after, before, describe, test } from "node:test";

import { closeWindow, hostBinary, makeProfile, startDriver, waitUntil, windowOfPid } from "./support.mjs";

// How long both hosts keep writing at the same time.
const busyMs = 60000;

const intensities = [
  ["轻柔", "gentle"],
  ["标准", "standard"],
  ["严格", "strict"],
];

// Every key the interface stores, with what a whole value of it looks like.
const hhmm = /^[0-9]{2}:[0-9]{2}$/;
const validStored = {
  vessamo_reminder_intensity: (v) => ["gentle", "standard", "strict"].includes(v),
  vessamo_reminder_pause_until: (v) => /^[0-9]+$/.test(v),
  vessamo_low_motion_enabled: (v) => v === "true" || v === "false",
  vessamo_event_sync_enabled: (v) => v === "true" || v === "false",
  vessamo_device_id: (v) => v.trim().length > 0 && !/[\u0000-\u001f]/.test(v),
  vessamo_work_hours_v1: (v) => {
    const r = JSON.parse(v);
    return typeof r.enabled === "boolean" && hhmm.test(r.start) && hhmm.test(r.end) && Object.keys(r).length === 3;
  },
  vessamo_daily_stats_v1: (v) => {
    const r = JSON.parse(v);
    return typeof r === "object" && r !== null && !Array.isArray(r);
  },
  vessamo_sensing_v1: (v) => {
    const r = JSON.parse(v);
    return typeof r === "object" && r !== null && !Array.isArray(r);
  },
};

describe("two hosts on one profile", () => {
  let profile;
  const drivers = [];

  before(() => {
    profile = makeProfile("two-hosts");
  });
  after(async () => {
    for (const driver of drivers) await driver.stop();
    profile.remove();
  });

  /** A host started through WebDriver behind a wrapper that records its exit status. */
  async function startRecordedHost(name) {
    const statusFile = join(profile.root, `${name}.status`);
    const wrapper = join(profile.root, `${name}.sh`);
    writeFileSync(wrapper, `#!/bin/sh\n'${hostBinary}' "$@"\nstatus=$?\necho $status > '${statusFile}'\nexit $status\n`);
    chmodSync(wrapper, 0o755);
    const driver = await startDriver(profile);
    drivers.push(driver);
    const session = await driver.newSession(wrapper);
    const pid = await session.hostPid();
    return {
      session,
      pid,
      status: () => (existsSync(statusFile) ? Number(readFileSync(statusFile, "utf8").trim()) : undefined),
    };
  }

  async function toggleWorkHours(session) {
    const found = await session.cmd("POST", "/element", {
      using: "css selector",
      value: ".work-hours-control input[type=checkbox]",
    });
    await session.cmd("POST", `/element/${Object.values(found)[0]}/click`, {});
  }

  /** Changes intensity, pause and work hours over and over; answers the last intensity chosen. */
  async function keepChanging(host, offset, until) {
    let last;
    for (let round = offset; Date.now() < until; round += 1) {
      const [label, id] = intensities[round % intensities.length];
      await host.session.click(label);
      last = id;
      await host.session.click(round % 2 === 0 ? "30 分钟" : "恢复");
      await toggleWorkHours(host.session);
    }
    return last;
  }

  test("both run, change the preferences, end with status 0 and leave whole records", async () => {
    const first = await startRecordedHost("first");
    const second = await startRecordedHost("second");
    assert.notEqual(first.pid, second.pid);

    const until = Date.now() + busyMs;
    const lastChoices = await Promise.all([keepChanging(first, 0, until), keepChanging(second, 1, until)]);

    for (const host of [first, second]) {
      const window = await waitUntil("the host's window", () => windowOfPid(host.pid));
      closeWindow(window);
      await waitUntil("the host to end", () => host.status() !== undefined, { timeout: 20000 });
      assert.equal(host.status(), 0, `host ${host.pid} ended with status ${host.status()}`);
    }

    const reader = await startRecordedHost("reader");
    const stored = await reader.session.execute(() =>
      Object.fromEntries(Object.keys(localStorage).filter((k) => k.startsWith("vessamo_")).map((k) => [k, localStorage.getItem(k)])),
    );
    await reader.session.quit();
    assert.ok(stored.vessamo_reminder_intensity, JSON.stringify(stored));
    assert.ok(stored.vessamo_work_hours_v1, JSON.stringify(stored));
    for (const [key, value] of Object.entries(stored)) {
      const valid = validStored[key];
      assert.ok(valid, `an unknown key ${key}`);
      let whole = false;
      try {
        whole = valid(value);
      } catch {
        whole = false;
      }
      assert.ok(whole, `${key} holds a broken value: ${JSON.stringify(value)}`);
    }
    // The last write of one host or the other, not a mixture or an older value.
    assert.ok(lastChoices.includes(stored.vessamo_reminder_intensity),
      `${stored.vessamo_reminder_intensity} is neither of ${lastChoices}`);
  });
});
