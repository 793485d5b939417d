// Where the host's idle CPU goes, thread by thread. Prints figures; asserts nothing.
// Runs inside scripts/xsession-run.sh:
//
//   scripts/xsession-run.sh node bench/idle-threads.mjs [--states stopped,animating]
//       [--placements windowed,minimised,covered] [--seconds 60] [--placed 2] [--strace 30]
//       [--damage 65] [--wakes 240] [--perf 130]
//
// For each state and placement: a fresh profile seeded with the state, the host
// started as a user would, 10 s to settle, placed, --placed seconds more (2 by
// default), then over the window the CPU time
// (nanoseconds from schedstat, not 10 ms ticks) and the context switches of every
// thread of the host's UI process, its web process and its network process.
// --strace N then traces every process of the tree for N s (a separate window: the
// tracer costs CPU itself) and prints, per thread, each system call's count and the
// timeouts the thread waited with, so a timer's period can be read off.
// --damage N then lists every rectangle drawn into the host's window over N s (the X
// server's DAMAGE), with the pixels each covers: what an idle window's repaint costs.
// --wakes N then looks at the tree every 20 ms for N s and prints each wake (a burst of
// CPU ended by a second of quiet): when, its CPU per process and busiest threads, what
// it drew and the page faults it took; so the 30-second clock's wakes can be told apart
// and costed one by one (a thread that starts and ends between two looks is not counted).
// --perf N then samples the tree with perf (Debian linux-perf) over N s and prints where
// the samples fell, by thread and by library, and the busiest symbols.
import { spawn } from "node:child_process";
import { once } from "node:events";
import { mkdtempSync, readFileSync, readdirSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { seedProfile, seeds } from "./hostStates.mjs";
import { processTree, readStat, ticksPerSecond } from "./processes.mjs";
import { buildDir, drawnDuring, makeProfile, sleep, startHost, startProbeWindow, x } from "../tests/host/e2e/support.mjs";

const option = (name, fallback) => {
  const at = process.argv.indexOf(name);
  return at > 0 ? process.argv[at + 1] : fallback;
};
const states = option("--states", "stopped,animating").split(",");
const placements = option("--placements", "windowed,minimised,covered").split(",");
const seconds = Number(option("--seconds", "60"));
const straceSeconds = Number(option("--strace", "0"));
const damageSeconds = Number(option("--damage", "0"));
const wakeSeconds = Number(option("--wakes", "0"));
const perfSeconds = Number(option("--perf", "0"));
const settleSeconds = 10;
// After minimising or covering, WebKit releases memory once (a full collection);
// a longer wait measures the steady state without it.
const placedSeconds = Number(option("--placed", "2"));

const readText = (path) => {
  try {
    return readFileSync(path, "utf8");
  } catch {
    return null;
  }
};
const comm = (path) => (readText(`${path}/comm`) ?? "?").trim();

/** CPU nanoseconds and context switches of every thread of `pid`, by thread id. */
function threads(pid) {
  const found = new Map();
  let ids = [];
  try {
    ids = readdirSync(`/proc/${pid}/task`);
  } catch {
    return found;
  }
  for (const id of ids) {
    const base = `/proc/${pid}/task/${id}`;
    const schedstat = readText(`${base}/schedstat`);
    const status = readText(`${base}/status`);
    if (!schedstat || !status) continue;
    const faults = readStat(`${pid}/task/${id}`)?.minorFaults ?? 0;
    const voluntary = Number(/^voluntary_ctxt_switches:\s+(\d+)$/m.exec(status)?.[1] ?? 0);
    const involuntary = Number(/^nonvoluntary_ctxt_switches:\s+(\d+)$/m.exec(status)?.[1] ?? 0);
    found.set(id, { name: comm(base), ns: Number(schedstat.split(" ")[0]), faults, voluntary, involuntary });
  }
  return found;
}

/** CPU nanoseconds of a whole process, threads that ended included (10 ms ticks). */
const processNsOf = (pid) => ((readStat(pid)?.ticks ?? 0) * 1e9) / ticksPerSecond;

async function measure(pids) {
  const before = new Map(pids.map((pid) => [pid, threads(pid)]));
  const processBefore = new Map(pids.map((pid) => [pid, processNsOf(pid)]));
  const start = performance.now();
  await sleep(seconds * 1000);
  const wall = (performance.now() - start) / 1000;
  let total = 0;
  for (const pid of pids) {
    const was = before.get(pid);
    const rows = [];
    let processNs = 0;
    for (const [id, now] of threads(pid)) {
      const then = was.get(id) ?? { ns: 0, voluntary: 0, involuntary: 0 };
      const ns = now.ns - then.ns;
      const wakes = now.voluntary - then.voluntary + now.involuntary - then.involuntary;
      processNs += ns;
      if (ns > 0 || wakes > 0) rows.push({ id, name: now.name, ns, wakes });
    }
    // Threads that started and ended inside the window (the allocator's scavenger
    // comes and goes) show only in the process's own ticks.
    const wholeNs = processNsOf(pid) - processBefore.get(pid);
    total += Math.max(processNs, wholeNs);
    console.log(`  ${comm(`/proc/${pid}`)} (${pid}): ${percent(processNs, wall)} of a core in threads alive at the end,` +
      ` ${percent(wholeNs, wall)} in all (ticks)`);
    rows.sort((a, b) => b.ns - a.ns);
    for (const row of rows) {
      console.log(`    ${row.name.padEnd(18)} ${row.id.padStart(8)}  ${(row.ns / 1e6).toFixed(1).padStart(8)} ms` +
        `  ${percent(row.ns, wall).padStart(9)}  ${(row.wakes / wall).toFixed(2).padStart(7)} switches/s`);
    }
  }
  console.log(`  tree: ${percent(total, wall)} of a core over ${wall.toFixed(1)} s`);
}

const percent = (ns, wall) => `${((ns / 1e9 / wall) * 100).toFixed(3)} %`;

/** Traces `pids` for `traceSeconds` and summarises each thread's system calls and wait timeouts. */
async function trace(pids, traceSeconds) {
  const dir = mkdtempSync(join(tmpdir(), "vessamo-idle-strace-"));
  const out = join(dir, "trace");
  const child = spawn("strace", ["-f", "-tt", "-qq", "-s", "0", "-ff", "-o", out, ...pids.flatMap((p) => ["-p", String(p)])],
    { stdio: ["ignore", "ignore", "pipe"] });
  await sleep(traceSeconds * 1000);
  child.kill("SIGINT");
  await once(child, "exit");
  const names = new Map();
  for (const pid of pids) for (const [id, t] of threads(pid)) names.set(id, `${comm(`/proc/${pid}`)}/${t.name}`);
  for (const file of readdirSync(dir).sort()) {
    const id = file.split(".").pop();
    const calls = new Map();
    const timeouts = new Map();
    for (const line of readFileSync(join(dir, file), "utf8").split("\n")) {
      const m = /^\S+ (?:<\.\.\. )?(\w+)(?:\(| resumed)/.exec(line);
      if (!m || line.includes("resumed")) continue;
      calls.set(m[1], (calls.get(m[1]) ?? 0) + 1);
      // poll(…, N), epoll_wait(…, N), ppoll/futex with a timespec: the timeout asked for.
      const poll = /^\S+ (poll|epoll_wait)\(.*, (-?\d+)\)/.exec(line);
      const spec = /^\S+ (ppoll|futex|epoll_pwait2|clock_nanosleep)\(.*\{tv_sec=(\d+), tv_nsec=(\d+)\}/.exec(line);
      const key = poll ? `${poll[1]} ${poll[2]} ms` : spec ? `${spec[1]} ${(Number(spec[2]) * 1e3 + Number(spec[3]) / 1e6).toFixed(0)} ms` : null;
      if (key) timeouts.set(key, (timeouts.get(key) ?? 0) + 1);
    }
    const count = [...calls.values()].reduce((a, b) => a + b, 0);
    if (!count) continue;
    const top = (map) => [...map].sort((a, b) => b[1] - a[1]).slice(0, 6).map(([k, v]) => `${k} ${v}`).join(", ");
    console.log(`    ${(names.get(id) ?? id).padEnd(34)} ${String(count).padStart(6)} calls (${(count / traceSeconds).toFixed(2)}/s): ${top(calls)}`);
    if (timeouts.size) console.log(`      waits: ${top(timeouts)}`);
  }
  rmSync(dir, { recursive: true, force: true });
}

/** perf's samples of `pids` over `perfSeconds`, by thread and library, then by symbol. */
async function sample(pids, perfSeconds) {
  const dir = mkdtempSync(join(tmpdir(), "vessamo-idle-perf-"));
  const data = join(dir, "perf.data");
  const recorder = spawn("perf", ["record", "-q", "-F", "1999", "-g", "-o", data, "-p", pids.join(","), "--", "sleep", String(perfSeconds)], {
    stdio: "ignore",
  });
  await once(recorder, "exit");
  for (const sort of ["comm,dso", "comm,dso,sym"]) {
    const report = spawn("perf", ["report", "-i", data, "--stdio", "--no-children", "-g", "none", "--percent-limit", "2", "--sort", sort], {
      stdio: ["ignore", "pipe", "ignore"],
    });
    let text = "";
    report.stdout.on("data", (d) => (text += d));
    await once(report, "exit");
    for (const line of text.split("\n")) if (line.trim() && !line.startsWith("#")) console.log(`    ${line.trim()}`);
    console.log("");
  }
  rmSync(dir, { recursive: true, force: true });
}

/** CPU nanoseconds of every thread of `pids`, keyed "process/thread id". */
function treeThreads(pids) {
  const found = new Map();
  for (const pid of pids) {
    const owner = comm(`/proc/${pid}`);
    for (const [id, t] of threads(pid)) found.set(`${pid}/${id}`, { owner, name: t.name, ns: t.ns, faults: t.faults });
  }
  return found;
}

/** Each burst of CPU in the tree over `wakesSeconds`, with what the window drew meanwhile. */
async function wakes(pids, window, wakesSeconds) {
  const drawn = [];
  const watcher = spawn(join(buildDir, "tests/vessamo-damage-watch"), [window, "1000", "each"], {
    stdio: ["ignore", "pipe", "ignore"],
  });
  watcher.stdout.on("data", (d) => {
    for (const line of String(d).split("\n")) if (line.startsWith("drawn ")) drawn.push([performance.now(), line.slice(6)]);
  });
  const start = performance.now();
  let last = treeThreads(pids);
  const bursts = [];
  let burst = null;
  while (performance.now() - start < wakesSeconds * 1000) {
    await sleep(20);
    const now = treeThreads(pids);
    const at = performance.now();
    for (const [key, t] of now) {
      const ns = t.ns - (last.get(key)?.ns ?? 0);
      if (ns <= 0) continue;
      if (!burst || at - burst.end > 1000) {
        burst = { start: at, end: at, processes: new Map(), threads: new Map(), faults: new Map() };
        bursts.push(burst);
      }
      burst.end = at;
      burst.processes.set(t.owner, (burst.processes.get(t.owner) ?? 0) + ns);
      burst.faults.set(t.owner, (burst.faults.get(t.owner) ?? 0) + t.faults - (last.get(key)?.faults ?? 0));
      const thread = `${t.owner}/${t.name}`;
      burst.threads.set(thread, (burst.threads.get(thread) ?? 0) + ns);
    }
    last = now;
  }
  watcher.kill();
  await once(watcher, "exit");
  const ms = (ns) => (ns / 1e6).toFixed(2);
  let total = 0;
  for (const b of bursts) {
    const sum = [...b.processes.values()].reduce((a, v) => a + v, 0);
    total += sum;
    const rects = drawn.filter(([t]) => t >= b.start - 200 && t <= b.end + 200).map(([, r]) => r.replaceAll(" ", ","));
    const busiest = [...b.threads].sort((a, c) => c[1] - a[1]).slice(0, 3).map(([k, v]) => `${k} ${ms(v)}`);
    console.log(`    ${((b.start - start) / 1000).toFixed(1).padStart(6)} s  ${ms(sum).padStart(7)} ms` +
      `  (${[...b.processes].map(([p, v]) => `${p} ${ms(v)}`).join(", ")}; busiest ${busiest.join(", ")};` +
      ` page faults ${[...b.faults].map(([p, v]) => `${p} ${v}`).join(", ")})` +
      `  drawn ${rects.join(" ") || "nothing"}`);
  }
  console.log(`  in all ${ms(total)} ms, ${((total / 1e9 / wakesSeconds) * 100).toFixed(3)} % of a core over ${wakesSeconds} s`);
}

async function place(id, placement, coverDir) {
  if (placement === "minimised") {
    x("xdotool", "windowminimize", "--sync", id);
    return null;
  }
  if (placement !== "covered") return null;
  const cover = await startProbeWindow(coverDir, "cover", "Cover");
  const [width, height] = x("xdotool", "getdisplaygeometry").split(" ");
  x("xdotool", "windowsize", "--sync", cover.id, width, height);
  x("xdotool", "windowmove", "--sync", cover.id, "0", "0");
  x("xdotool", "windowactivate", "--sync", cover.id);
  return cover;
}

for (const placement of placements) {
  for (const state of states) {
    const profile = makeProfile(`idle-${state}`);
    await seedProfile(profile, seeds[state]);
    const host = startHost(profile);
    const coverDir = mkdtempSync(join(tmpdir(), "vessamo-idle-cover-"));
    let cover = null;
    try {
      const id = await host.waitForWindow();
      await sleep(settleSeconds * 1000);
      cover = await place(id, placement, coverDir);
      await sleep(placedSeconds * 1000);
      const pids = processTree(host.pid);
      console.log(`${state}, ${placement}: CPU and context switches per thread over ${seconds} s`);
      await measure(pids);
      if (straceSeconds > 0) {
        console.log(`  system calls per thread over ${straceSeconds} s (strace):`);
        await trace(pids, straceSeconds);
      }
      if (damageSeconds > 0) {
        const drawn = await drawnDuring(id, damageSeconds * 1000);
        const pixels = drawn.reduce((sum, [, , w, h]) => sum + w * h, 0);
        console.log(`  drawn over ${damageSeconds} s: ${drawn.length} rectangles, ${pixels} pixels`);
        for (const rect of drawn) console.log(`    ${rect.join(",")}  (${rect[2] * rect[3]} px)`);
      }
      if (perfSeconds > 0) {
        console.log(`  perf samples over ${perfSeconds} s (thread, library[, symbol]):`);
        await sample(pids, perfSeconds);
      }
      if (wakeSeconds > 0) {
        console.log(`  wakes over ${wakeSeconds} s (CPU in ms, what each drew as x,y,width,height):`);
        await wakes(pids, id, wakeSeconds);
      }
    } finally {
      await cover?.stop();
      rmSync(coverDir, { recursive: true, force: true });
      await host.stop();
      profile.remove();
    }
  }
}
