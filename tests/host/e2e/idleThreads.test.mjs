// What keeps running in the host's UI process while nothing happens: WebKit's
// system memory monitor is a thread that reads /proc/meminfo and the cgroup's
// files every few seconds, so the host starts without it, unless the user set
// WEBKIT_DISABLE_MEMORY_PRESSURE_MONITOR themselves.
import assert from "node:assert/strict";
import { readFileSync, readdirSync } from "node:fs";
import { describe, test } from "node:test";

import { makeProfile, sleep, startHost, waitUntil } from "./support.mjs";

function threadNames(pid) {
  return readdirSync(`/proc/${pid}/task`).map((id) => {
    try {
      return readFileSync(`/proc/${pid}/task/${id}/comm`, "utf8").trim();
    } catch {
      return "";
    }
  });
}

/** True once the host's web process runs: the web context and its process pool exist by then. */
function hasWebProcess(pid) {
  return readdirSync("/proc").some((entry) => {
    if (!/^\d+$/.test(entry)) return false;
    try {
      const stat = readFileSync(`/proc/${entry}/stat`, "utf8");
      const fields = stat.slice(stat.lastIndexOf(")") + 2).split(" ");
      return Number(fields[1]) === pid && stat.includes("(WebKitWebProces");
    } catch {
      return false;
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
        await waitUntil("the web process", () => hasWebProcess(host.pid));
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
