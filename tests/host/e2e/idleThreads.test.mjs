// What keeps running in the host while nothing happens: WebKit's system memory
// monitor is a thread of the UI process that reads /proc/meminfo and the cgroup's
// files every few seconds, so the host starts without it, unless the user set
// WEBKIT_DISABLE_MEMORY_PRESSURE_MONITOR themselves; and the web process allocates
// with the C library's malloc, without WebKit's allocator and its clean-up thread.
import assert from "node:assert/strict";
import { readFileSync, readdirSync } from "node:fs";
import { describe, test } from "node:test";

import { environmentOf, makeProfile, sleep, startHost, waitUntil, webProcessOf } from "./support.mjs";

function threadNames(pid) {
  return readdirSync(`/proc/${pid}/task`).map((id) => {
    try {
      return readFileSync(`/proc/${pid}/task/${id}/comm`, "utf8").trim();
    } catch {
      return "";
    }
  });
}

describe("the host's UI process while idle", () => {
  const cases = [
    { name: "runs no system memory monitor by default", env: {}, monitor: false },
    { name: "keeps the user's own choice to run it", env: { WEBKIT_DISABLE_MEMORY_PRESSURE_MONITOR: "0" }, monitor: true },
  ];
  for (const c of cases) {
    test(c.name, async () => {
      const profile = makeProfile("idle-threads");
      const host = startHost(profile, c.env);
      try {
        await host.waitForWindow();
        await waitUntil("the web process", () => webProcessOf(host.pid));
        // The monitor starts with the process pool; give a late start a moment.
        await sleep(1000);
        assert.equal(threadNames(host.pid).includes("PressureMonitor"), c.monitor, threadNames(host.pid).join(", "));
      } finally {
        await host.stop();
        profile.remove();
      }
    });
  }
});

test("the web process allocates with the C library's malloc", async () => {
  const profile = makeProfile("idle-threads");
  const host = startHost(profile);
  try {
    await host.waitForWindow();
    const web = await waitUntil("the web process", () => webProcessOf(host.pid));
    assert.equal(environmentOf(web).Malloc, "1");
  } finally {
    await host.stop();
    profile.remove();
  }
});
