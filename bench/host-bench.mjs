// Host benchmarks: start to page load, memory and CPU of the host's process tree
// in the dashboard's states, windowed, minimised and covered by a full-screen
// window. Prints figures; asserts nothing. Runs inside scripts/xsession-run.sh (see bench/host-bench.sh).
//
//   node bench/host-bench.mjs [--quick] [--cpu-only] [--states a,b] [--windowed]
//                             [--placements a,b] [--perf] [--memory-only]
//
// --quick shortens the CPU windows to 20 s and the memory wait to 15 s; memory is
// broken down by kind of mapping, with the PSS the tree would have alone on the machine;
// --cpu-only skips start and memory; --memory-only measures memory alone; --states picks the states measured;
// --windowed leaves out the minimised and covered runs; --placements picks them
// (windowed, minimised, covered, unfocused: in view while another window
// has the focus, and pointer-over: in front with the pointer resting over the
// page; otherwise the session's pointer never moves); --perf samples each state's window with `perf record` and
// prints where the CPU went, by process and shared object and by symbol. Every
// CPU line (user and system time, which the kernel samples at its tick) is
// followed by the scheduler's exact run time of the same threads and the
// wake-ups (context switches) per second of each process over the same window.
import { execFileSync, spawn } from "node:child_process";
import { once } from "node:events";
import { mkdirSync, mkdtempSync, readFileSync, readdirSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { seedProfile, seeds } from "./hostStates.mjs";
import { median, processTree, readStat, runNsSince, threadRunNs, ticksPerSecond, uptimeMs } from "./processes.mjs";

import {
  artifacts,
  hostWindows,
  makeProfile,
  sleep,
  startDriver,
  startHost,
  startProbeWindow,
  waitUntil,
  x,
} from "../tests/host/e2e/support.mjs";

const quick = process.argv.includes("--quick");
const cpuOnly = process.argv.includes("--cpu-only");
const memoryOnly = process.argv.includes("--memory-only");
const windowedOnly = process.argv.includes("--windowed");
const profiled = process.argv.includes("--perf");
const statesArgument = process.argv.indexOf("--states");
const placementsArgument = process.argv.indexOf("--placements");
const cpuSeconds = quick ? 20 : 120;
const memoryWaitSeconds = quick ? 15 : 60;
const settleSeconds = 10;

function commandName(pid) {
  try {
    return readFileSync(`/proc/${pid}/comm`, "utf8").trim();
  } catch {
    return "?";
  }
}

/** The process and every process below it. */
/** Voluntary plus involuntary context switches of each thread of a process, by thread id. */
function contextSwitches(pid) {
  const threads = new Map();
  try {
    for (const thread of readdirSync(`/proc/${pid}/task`)) {
      const text = readFileSync(`/proc/${pid}/task/${thread}/status`, "utf8");
      let total = 0;
      for (const m of text.matchAll(/^(?:non)?voluntary_ctxt_switches:\s+(\d+)$/gm)) total += Number(m[1]);
      threads.set(thread, total);
    }
  } catch {
    // The process or a thread ended meanwhile; what was read still counts.
  }
  return threads;
}

/** Switches since `before`, over the threads alive now (a thread that ended meanwhile is not counted). */
function switchesSince(pid, before) {
  let total = 0;
  for (const [thread, count] of contextSwitches(pid)) total += count - (before.get(thread) ?? 0);
  return total;
}

function treeTicks(pids) {
  let ticks = 0;
  for (const pid of pids) ticks += readStat(pid)?.ticks ?? 0;
  return ticks;
}

/** Percent of one core used by the process tree over `seconds`. */
async function cpuOver(rootPid, seconds) {
  const pids = processTree(rootPid);
  const extra = process.env.VESSAMO_XVFB_PID ? Number(process.env.VESSAMO_XVFB_PID) : null;
  const before = pids.map((p) => treeTicks([p]));
  const runBefore = pids.map(threadRunNs);
  const switchesBefore = pids.map(contextSwitches);
  const x0 = extra ? treeTicks([extra]) : 0;
  const recorder = profiled ? await startPerf(pids) : null;
  const w0 = performance.now();
  await sleep(seconds * 1000);
  const wall = (performance.now() - w0) / 1000;
  const share = (ticks) => (ticks / ticksPerSecond / wall) * 100;
  const each = pids.map((p, i) => ({
    name: commandName(p),
    percent: share(treeTicks([p]) - before[i]),
    exact: (runNsSince(p, runBefore[i]) / 1e9 / wall) * 100,
    wakeups: switchesSince(p, switchesBefore[i]) / wall,
  }));
  // The threads that wake most tell which loop or timer keeps a process busy.
  const threads = pids.flatMap((p, i) =>
    [...contextSwitches(p)].map(([thread, count]) => ({
      name: `${commandName(p)}/${threadName(p, thread)}`,
      rate: (count - (switchesBefore[i].get(thread) ?? 0)) / wall,
    })),
  );
  const busiestThreads = threads
    .filter((t) => t.rate >= 0.5)
    .sort((a, b) => b.rate - a.rate)
    .slice(0, 8)
    .map((t) => `${t.name} ${t.rate.toFixed(1)}`)
    .join(", ");
  const profile = recorder ? await recorder.report() : null;
  const percent = each.reduce((sum, e) => sum + e.percent, 0);
  const exact = each.reduce((sum, e) => sum + e.exact, 0);
  const exactDetail = each.map((e) => `${e.name} ${e.exact.toFixed(2)}`).join(", ");
  const xPercent = extra ? share(treeTicks([extra]) - x0) : null;
  const detail = each.map((e) => `${e.name} ${e.percent.toFixed(2)}`).join(", ");
  const wakeups = each.map((e) => `${e.name} ${e.wakeups.toFixed(1)}`).join(", ");
  return { percent, xPercent, detail, exact, exactDetail, wakeups, busiestThreads, profile };
}

function threadName(pid, thread) {
  try {
    return readFileSync(`/proc/${pid}/task/${thread}/comm`, "utf8").trim();
  } catch {
    return "?";
  }
}

/** `perf record` on the given processes until report() is called; report() prints its summary. */
async function startPerf(pids) {
  const dir = mkdtempSync(join(tmpdir(), "vessamo-bench-perf-"));
  const data = join(dir, "perf.data");
  const child = spawn("perf", ["record", "-q", "-F", "499", "-g", "-o", data, "-p", pids.join(",")], {
    stdio: ["ignore", "ignore", "pipe"],
  });
  let errors = "";
  child.stderr.on("data", (d) => (errors += d));
  const exited = once(child, "exit");
  await sleep(500);
  return {
    async report() {
      if (child.exitCode === null && child.signalCode === null) child.kill("SIGINT");
      await exited;
      const perfReport = (...args) => {
        try {
          return execFileSync("perf", ["report", "-i", data, "--stdio", "--no-children", "--percent-limit", "2", ...args],
            { encoding: "utf8", maxBuffer: 64 * 1024 * 1024, stdio: ["ignore", "pipe", "ignore"] });
        } catch {
          return `perf report failed: ${errors.trim()}`;
        }
      };
      const lines = (text) => text.split("\n").filter((line) => line.trim() && !line.startsWith("#")).join("\n");
      const byObject = lines(perfReport("--sort", "comm,dso", "-g", "none"));
      const bySymbol = lines(perfReport("--sort", "comm,dso,sym", "-g", "none"));
      rmSync(dir, { recursive: true, force: true });
      return `  where the CPU went (perf, samples of the window; over 2 %), by process and object:\n${byObject}\n` +
        `  by symbol:\n${bySymbol}`;
    },
  };
}

function smapsRollup(pid) {
  const values = {};
  try {
    for (const line of readFileSync(`/proc/${pid}/smaps_rollup`, "utf8").split("\n")) {
      const m = /^(\w+):\s+(\d+) kB/.exec(line);
      if (m) values[m[1]] = Number(m[2]);
    }
  } catch {
    return null;
  }
  return values;
}

/** PSS in kB of the mappings of the GL stack (Mesa's drivers, LLVM, EGL and GL loaders, gallium). */
function glPss(pid) {
  let total = 0;
  let gl = false;
  try {
    for (const line of readFileSync(`/proc/${pid}/smaps`, "utf8").split("\n")) {
      if (/^[0-9a-f]+-[0-9a-f]+ /.test(line)) gl = /(libLLVM|libgallium|_dri\.so|libEGL|libGLX|libGL\.|libGLdispatch|libgbm|libglapi|mesa)/i.test(line);
      else if (gl && line.startsWith("Pss:")) total += Number(/(\d+) kB/.exec(line)[1]);
    }
  } catch {
    return 0;
  }
  return total;
}

/** What a mapping is, for the memory breakdown. */
function memoryKind(name) {
  if (!name) return "anonymous";
  if (name === "[heap]" || name === "[stack]") return "anonymous";
  if (name.startsWith("[")) return "kernel";
  if (/(libLLVM|libgallium|_dri\.so|libEGL|libGLX|libGL\.|libGLdispatch|libgbm|libglapi|libdrm|mesa)/i.test(name)) return "GL stack";
  if (/lib(webkit2gtk|javascriptcoregtk)/.test(name)) return "WebKit code";
  if (/\.so(\.|$)/.test(name)) return "other libraries";
  if (/memfd:|\/dev\/shm|SYSV/.test(name)) return "shared memory";
  return "other files";
}

/**
 * One process's memory by kind of mapping: PSS, private (unique) memory, and each
 * file's resident size, in kB.
 */
function memoryByKind(pid) {
  const kinds = {};
  const fileRss = new Map();
  let kind = null;
  let file = null;
  try {
    for (const line of readFileSync(`/proc/${pid}/smaps`, "utf8").split("\n")) {
      const head = /^[0-9a-f]+-[0-9a-f]+ \S+ \S+ \S+ \S+\s*(.*)$/.exec(line);
      if (head) {
        kind = memoryKind(head[1]);
        file = fileKinds.has(kind) ? head[1] : null;
        kinds[kind] ??= { pss: 0, own: 0 };
        continue;
      }
      const field = /^(\w+):\s+(\d+) kB/.exec(line);
      if (!field || !kind) continue;
      const kb = Number(field[2]);
      if (field[1] === "Pss") kinds[kind].pss += kb;
      if (field[1] === "Private_Clean" || field[1] === "Private_Dirty") kinds[kind].own += kb;
      if (field[1] === "Rss" && file) fileRss.set(file, (fileRss.get(file) ?? 0) + kb);
    }
  } catch {
    return null;
  }
  return { kinds, fileRss };
}

/** Processes outside `tree` that map WebKit's library: they take their share of its pages' PSS. */
function otherWebKitProcesses(tree) {
  let count = 0;
  for (const entry of readdirSync("/proc")) {
    if (!/^\d+$/.test(entry) || tree.includes(Number(entry))) continue;
    try {
      if (readFileSync(`/proc/${entry}/maps`, "utf8").includes("libwebkit2gtk")) count++;
    } catch {
      // ended meanwhile, or not ours to read
    }
  }
  return count;
}

/** The kinds of mapping backed by a file (as opposed to anonymous or shared memory). */
const fileKinds = new Set(["GL stack", "WebKit code", "other libraries", "other files"]);

const mib = (kb) => (kb / 1024).toFixed(1);
const pct = (v) => (v === null ? "n/a" : `${v.toFixed(v < 1 ? 3 : 2)} %`);

// The animating state is measured while focus-reset still plays (settle + window < 110 s).
const windowFor = (state) => (state === "animating" ? Math.min(cpuSeconds, 90) : cpuSeconds);
const states = statesArgument > 0 ? process.argv[statesArgument + 1].split(",") : ["stopped", "ticking", "animating"];

async function startToLoad() {
  const profile = makeProfile("bench-start");
  const driver = await startDriver(profile);
  const runs = [];
  try {
    for (let i = 0; i < 6; i++) {
      const session = await driver.newSession();
      await session.waitForText("提醒强度");
      const pid = await session.hostPid();
      const page = await session.execute(() => {
        const nav = performance.getEntriesByType("navigation")[0];
        const paint = performance.getEntriesByName("first-contentful-paint")[0];
        return { origin: performance.timeOrigin, load: nav.loadEventEnd, paint: paint ? paint.startTime : null };
      });
      // The process start in this machine's clock: boot-relative start time,
      // moved by the distance between now and the boot-relative clock.
      const nowMs = Date.now();
      const started = nowMs - (uptimeMs() - (readStat(pid).start / ticksPerSecond) * 1000);
      runs.push({
        load: page.origin + page.load - started,
        paint: page.paint === null ? null : page.origin + page.paint - started,
      });
      await session.quit();
      await waitUntil("the host to end", () => readStat(pid) === null);
    }
  } finally {
    await driver.stop();
    profile.remove();
  }
  const [cold, ...warm] = runs;
  console.log(`start to page load (process start -> load event), first start with an empty profile: ${cold.load.toFixed(0)} ms`);
  console.log(`start to page load, median of ${warm.length} later starts: ${median(warm.map((r) => r.load)).toFixed(0)} ms` +
    ` (each: ${warm.map((r) => r.load.toFixed(0)).join(", ")})`);
  const paints = warm.map((r) => r.paint).filter((p) => p !== null);
  if (paints.length) console.log(`start to first contentful paint, median: ${median(paints).toFixed(0)} ms`);
  console.log("(measured on hosts started by WebKitWebDriver, which reads the page's own timings)");
}

async function memory() {
  const profile = makeProfile("bench-memory");
  const host = startHost(profile);
  try {
    await host.waitForWindow();
    await sleep(memoryWaitSeconds * 1000);
    let rss = 0, pss = 0, unique = 0;
    for (const pid of processTree(host.pid)) {
      const m = smapsRollup(pid);
      if (!m) continue;
      const own = (m.Private_Clean ?? 0) + (m.Private_Dirty ?? 0);
      rss += m.Rss ?? 0;
      pss += m.Pss ?? 0;
      unique += own;
      console.log(`  ${commandName(pid).padEnd(18)} RSS ${mib(m.Rss).padStart(7)} MiB  PSS ${mib(m.Pss).padStart(7)} MiB  unique ${mib(own).padStart(7)} MiB` +
        `  (GL stack PSS ${mib(glPss(pid))} MiB)`);
    }
    console.log(`memory of the process tree after ${memoryWaitSeconds} s: unique ${mib(unique)} MiB, PSS ${mib(pss)} MiB, RSS ${mib(rss)} MiB`);
    // Where it goes. A file's pages count in PSS divided among every process on the
    // machine that maps them, so the tree's PSS falls when other WebKit programs run
    // and rises when it is alone: "alone" counts each file's resident pages once for
    // the tree, as if nothing else mapped them, which bounds PSS from above.
    const tree = processTree(host.pid);
    const files = new Map();
    let privateTotal = 0;
    for (const pid of tree) {
      const found = memoryByKind(pid);
      if (!found) continue;
      const kinds = Object.entries(found.kinds)
        .filter(([, v]) => v.pss >= 512)
        .sort((a, b) => b[1].pss - a[1].pss)
        .map(([name, v]) => `${name} ${mib(v.pss)} (unique ${mib(v.own)})`);
      console.log(`  ${commandName(pid).padEnd(18)} PSS by kind, MiB: ${kinds.join(", ")}`);
      for (const [file, kb] of found.fileRss) files.set(file, Math.max(files.get(file) ?? 0, kb));
      for (const [name, v] of Object.entries(found.kinds)) if (!fileKinds.has(name)) privateTotal += v.pss;
    }
    const byKind = {};
    for (const [file, kb] of files) byKind[memoryKind(file)] = (byKind[memoryKind(file)] ?? 0) + kb;
    const fileTotal = [...files.values()].reduce((a, b) => a + b, 0);
    console.log(`  files mapped by the tree, each counted once: ${mib(fileTotal)} MiB (` +
      Object.entries(byKind).sort((a, b) => b[1] - a[1]).map(([k, v]) => `${k} ${mib(v)}`).join(", ") +
      `); anonymous and shared memory ${mib(privateTotal)} MiB`);
    console.log(`  PSS if the tree were alone on the machine, at most ${mib(fileTotal + privateTotal)} MiB;` +
      ` other processes mapping WebKit now: ${otherWebKitProcesses(tree)}`);
  } finally {
    await host.stop();
    profile.remove();
  }
}

/** Screen coordinates of a spot over the page: the window's lower middle, off its controls. */
function overThePage(id) {
  const geometry = x("xdotool", "getwindowgeometry", "--shell", id);
  const value = (name) => Number(new RegExp(`^${name}=(-?\\d+)$`, "m").exec(geometry)[1]);
  const [left, top, width, height] = ["X", "Y", "WIDTH", "HEIGHT"].map(value);
  return [String(left + Math.round(width / 2)), String(top + Math.round(height * 0.7))];
}

// How the window is placed while measured: in front, minimised, or behind another
// application's window that fills the screen.
async function cpuState(state, placement) {
  const profile = makeProfile(`bench-${state}`);
  await seedProfile(profile, seeds[state]);
  const host = startHost(profile);
  const coverDir = mkdtempSync(join(tmpdir(), "vessamo-bench-cover-"));
  let cover = null;
  try {
    const id = await host.waitForWindow();
    await sleep(settleSeconds * 1000);
    // Where the pointer has been decides what WebKit draws: resting over the page,
    // and at times after it has crossed the page and left, WebKit's overlay
    // scrollbar redrew itself with every frame the page paints (about three times
    // the CPU while a routine plays; the host now starts its web process with the
    // classic one). The private session's pointer has never moved, so the page has
    // never seen it, unless the placement rests it over the page.
    if (placement === "pointer-over") {
      x("xdotool", "mousemove", ...overThePage(id));
      await sleep(1000);
    }
    if (placement === "minimised") {
      x("xdotool", "windowminimize", "--sync", id);
      await sleep(2000);
    } else if (placement === "unfocused") {
      // Another application's small window takes the focus beside ours: ours stays in view.
      cover = await startProbeWindow(coverDir, "cover", "Cover");
      x("xdotool", "windowsize", "--sync", cover.id, "120", "80");
      x("xdotool", "windowmove", "--sync", cover.id, "0", "0");
      x("xdotool", "windowactivate", "--sync", cover.id);
      await sleep(2000);
    } else if (placement === "covered") {
      cover = await startProbeWindow(coverDir, "cover", "Cover");
      const [width, height] = x("xdotool", "getdisplaygeometry").split(" ");
      x("xdotool", "windowsize", "--sync", cover.id, width, height);
      x("xdotool", "windowmove", "--sync", cover.id, "0", "0");
      x("xdotool", "windowactivate", "--sync", cover.id);
      await sleep(2000);
    }
    const seconds = windowFor(state);
    const result = await cpuOver(host.pid, seconds);
    const label = `${state}${placement === "windowed" ? "" : `, ${placement}`}`;
    console.log(`CPU over ${seconds} s, ${label.padEnd(22)} ${pct(result.percent).padStart(9)} of a core` +
      `   [${result.detail}; Xvfb drawing it: ${pct(result.xPercent)}]`);
    // The figure above is sampled at the kernel's tick; the scheduler's count is exact.
    console.log(`  scheduler's run time, ${label}: ${pct(result.exact)} [${result.exactDetail}]`);
    console.log(`  wake-ups per second, ${label}: ${result.wakeups}`);
    console.log(`  busiest threads (wake-ups per second): ${result.busiestThreads || "none"}`);
    if (result.profile) console.log(result.profile);
    if (placement === "windowed" || placement === "pointer-over") {
      mkdirSync(artifacts, { recursive: true });
      x("import", "-window", "root", join(artifacts, `bench-${state}${placement === "windowed" ? "" : `-${placement}`}.png`));
    }
    return result;
  } finally {
    await cover?.stop();
    rmSync(coverDir, { recursive: true, force: true });
    await host.stop();
    profile.remove();
  }
}

console.log(`host benchmarks${quick ? " (quick)" : ""}`);
if (memoryOnly) {
  await memory();
} else if (!cpuOnly) {
  await startToLoad();
  await memory();
}
const placements = memoryOnly ? [] : placementsArgument > 0
  ? process.argv[placementsArgument + 1].split(",")
  : windowedOnly ? ["windowed"] : ["windowed", "minimised", "covered"];
// A pointer once moved stays where it was left: the placement that moves it comes last.
placements.sort((a, b) => Number(a === "pointer-over") - Number(b === "pointer-over"));
for (const placement of placements) {
  for (const state of states) await cpuState(state, placement);
}
if (hostWindows().length) console.log("warning: a host window is still open");
console.log(`states: stopped = reminders paused, player idle (the 30 s sensing clock and native polls run);` +
  ` ticking = routine playing with low motion on; animating = focus-reset playing with the coach animated throughout`);
console.log(`screenshots of the windowed states: ${artifacts}/bench-*.png`);
