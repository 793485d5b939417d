// What keeps running in the host while nothing happens: WebKit's system memory
// monitor is a thread of the UI process that reads /proc/meminfo and the cgroup's
// files every few seconds, so the host starts without it, unless the user set
// WEBKIT_DISABLE_MEMORY_PRESSURE_MONITOR themselves; and the web process allocates
// with the C library's malloc, without WebKit's allocator and its clean-up thread.
import assert from "node:assert/strict";
import { readFileSync, readdirSync } from "node:fs";
import { describe, test } from "node:test";

import { environmentOf, makeProfile, sleep, startDriver, startHost, waitUntil, webProcessOf } from "./support.mjs";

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

// The page's 30-second clock runs each of its functions a few dozen times a wake; the
// script engine drops compiled code that has not run for a while, so at its usual
// counts it compiled those functions again every minute to run them once. The host
// raises the counts: a function run a few hundred times stays interpreted, one run
// as often as the coach's frames or the face detector is still compiled. The engine
// reports each compilation when asked to (JSC_reportCompileTimes).
describe("what the web process's script engine compiles", () => {
  const cases = [
    { name: "not a function run a few hundred times, by default", env: {}, rarelyCompiled: false },
    {
      name: "such a function too, under the user's own counts",
      env: { JSC_thresholdForJITAfterWarmUp: "500", JSC_thresholdForJITSoon: "100" },
      rarelyCompiled: true,
    },
  ];
  for (const c of cases) {
    test(c.name, async () => {
      const profile = makeProfile("script-tiering");
      const driver = await startDriver({ ...profile, env: { ...profile.env, ...c.env, JSC_reportCompileTimes: "1" } });
      let session = null;
      try {
        session = await driver.newSession();
        await session.execute(() => {
          // Names the engine's report can be searched for.
          function rarelyRunTieringProbe(n) {
            let s = 0;
            for (let i = 0; i < 3; i++) s += n + i;
            return s;
          }
          function oftenRunTieringProbe(n) {
            let s = 0;
            for (let i = 0; i < 3; i++) s += n * i;
            return s;
          }
          let total = 0;
          for (let i = 0; i < 300; i++) total += rarelyRunTieringProbe(i);
          for (let i = 0; i < 30000; i++) total += oftenRunTieringProbe(i);
          return total;
        });
        const compiled = (name) => new RegExp(`Optimized ${name}#`).test(driver.log());
        // Compilation runs on the engine's own threads and reports when done.
        await waitUntil("the often-run function to be compiled", () => compiled("oftenRunTieringProbe"));
        await sleep(500);
        assert.equal(compiled("rarelyRunTieringProbe"), c.rarelyCompiled);
      } finally {
        await session?.quit();
        await driver.stop();
        profile.remove();
      }
    });
  }
});

// The script engine's collector marks on one thread: for the page's small heap, the
// helper threads it would otherwise wake for each collection (one per core, up to
// eight) cost more than the marking. A user's own count is kept.
describe("the web process's garbage collector", () => {
  const cases = [
    { name: "marks without helper threads, by default", env: {}, helpers: false },
    { name: "with helpers under the user's own count", env: { JSC_numberOfGCMarkers: "4" }, helpers: true },
  ];
  for (const c of cases) {
    test(c.name, async () => {
      const profile = makeProfile("gc-markers");
      const driver = await startDriver({ ...profile, env: { ...profile.env, ...c.env } });
      let session = null;
      try {
        session = await driver.newSession();
        const web = webProcessOf(await session.hostPid());
        assert.ok(web, "the web process");
        // Helper threads are started for a collection's marking and end after a while
        // of quiet, so look for them while the page makes garbage.
        const seen = new Set();
        const look = setInterval(() => {
          for (const name of threadNames(web)) seen.add(name);
        }, 5);
        try {
          for (let round = 0; round < 5; round++) {
            await session.execute(() => {
              let kept = [];
              for (let i = 0; i < 400000; i++) {
                kept.push({ i, text: `n${i}`, list: [i, i + 1] });
                if (kept.length > 50000) kept = [];
              }
              return kept.length;
            });
          }
        } finally {
          clearInterval(look);
        }
        assert.equal(seen.has("HeapHelper"), c.helpers, [...seen].join(", "));
      } finally {
        await session?.quit();
        await driver.stop();
        profile.remove();
      }
    });
  }
});
