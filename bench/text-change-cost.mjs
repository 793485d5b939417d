// What one change of the dashboard's minute texts costs the host: CPU of the whole
// process tree and the rectangles the X server saw drawn, per kind of change, as the
// median of several rounds. Prints figures; asserts nothing. Runs inside
// scripts/xsession-run.sh:
//
//   scripts/xsession-run.sh node bench/text-change-cost.mjs [--rounds 6] [--css "RULES"]
//
// The host runs the stopped state through WebKitWebDriver. Each change is made by a page
// timer 600 ms after WebDriver's call returns, so the driver's own work falls outside
// the 1.5 s measured. --css adds a style sheet first: a layout idea can be costed before
// it is built.
import { readFileSync, readdirSync } from "node:fs";
import { seedProfile, seeds } from "./hostStates.mjs";
import { median, processTree } from "./processes.mjs";
import { drawnDuring, makeProfile, sleep, startDriver, waitUntil, windowOfPid } from "../tests/host/e2e/support.mjs";

const option = (name, fallback) => {
  const at = process.argv.indexOf(name);
  return at > 0 ? process.argv[at + 1] : fallback;
};
const rounds = Number(option("--rounds", "6"));
const css = option("--css", "");

/** CPU nanoseconds of every thread of `pids`, summed (threads that ended meanwhile are lost). */
function cpuOf(pids) {
  let ns = 0;
  for (const pid of pids) {
    let ids = [];
    try {
      ids = readdirSync(`/proc/${pid}/task`);
    } catch {
      continue;
    }
    for (const id of ids) {
      try {
        ns += Number(readFileSync(`/proc/${pid}/task/${id}/schedstat`, "utf8").split(" ")[0]);
      } catch {
        // ended meanwhile
      }
    }
  }
  return ns;
}

// Page functions: each changes what the minute changes, in one place or in all. A minute
// figure reads "74m"; the status title "已专注 74 分钟".
const changes = {
  nothing: () => 0,
  "status title": () => {
    const text = document.querySelector(".status-title").firstChild;
    text.data = text.data.replace(/\d+/, (n) => String(Number(n) + 1));
  },
  "sensing tiles": () => {
    for (const s of document.querySelectorAll(".sensing-signal strong")) {
      if (/^\d+m$/.test(s.textContent)) s.firstChild.data = `${parseInt(s.textContent, 10) + 1}m`;
    }
  },
  "figures and counters (below the first screen)": () => {
    for (const s of document.querySelectorAll(".signal strong, .mini-stat strong")) {
      if (/^\d+m$/.test(s.textContent)) s.firstChild.data = `${parseInt(s.textContent, 10) + 1}m`;
    }
  },
  "all of them, as a minute does": () => {
    const text = document.querySelector(".status-title").firstChild;
    text.data = text.data.replace(/\d+/, (n) => String(Number(n) + 1));
    for (const s of document.querySelectorAll(".sensing-signal strong, .signal strong, .mini-stat strong")) {
      if (/^\d+m$/.test(s.textContent)) s.firstChild.data = `${parseInt(s.textContent, 10) + 1}m`;
    }
  },
};

const profile = makeProfile("text-change-cost");
await seedProfile(profile, seeds.stopped);
const driver = await startDriver(profile);
try {
  const session = await driver.newSession();
  const pid = await session.hostPid();
  const window = await waitUntil("the host's window", () => windowOfPid(pid));
  await waitUntil("the lower cards", () => session.execute(() => document.querySelector('[aria-busy="true"]') === null));
  if (css) {
    await session.execute((rules) => {
      const sheet = document.createElement("style");
      sheet.textContent = rules;
      document.head.append(sheet);
    }, css);
  }
  // Past the start's own work (fonts, the lazy cards, the scrollbar fading out).
  await sleep(15000);
  const costs = new Map(Object.keys(changes).map((name) => [name, []]));
  const drawn = new Map();
  for (let round = 0; round < rounds; round++) {
    for (const [name, change] of Object.entries(changes)) {
      const pids = processTree(pid);
      await session.execute((source) => setTimeout(() => (0, eval)(`(${source})`)(), 600), change.toString());
      await sleep(300);
      const before = cpuOf(pids);
      const rects = await drawnDuring(window, 1500);
      costs.get(name).push((cpuOf(pids) - before) / 1e6);
      if (round === 0) drawn.set(name, rects);
      await sleep(500);
    }
  }
  console.log(`one change of the minute's texts, stopped state, window in front: CPU of the tree over 1.5 s (median of ${rounds}) and what was drawn${css ? `, with ${css}` : ""}`);
  for (const [name, values] of costs) {
    const rects = drawn.get(name);
    const pixels = rects.reduce((sum, [, , w, h]) => sum + w * h, 0);
    console.log(`  ${name.padEnd(46)} ${median(values).toFixed(2).padStart(6)} ms   drawn ${rects.map((r) => r.join(",")).join(" ") || "nothing"}${pixels ? ` (${pixels} px)` : ""}`);
  }
  await session.quit();
} finally {
  await driver.stop();
  profile.remove();
}
