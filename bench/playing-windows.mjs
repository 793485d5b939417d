// The playing state over a whole routine, window by window: CPU of each process of
// the host's tree, the X server's share, wake-ups of the busiest threads, whether
// the window has the focus, and a screenshot of the window at the end of each
// window (which action is on screen). Prints figures; asserts nothing. Runs inside
// scripts/xsession-run.sh:
//
//   scripts/xsession-run.sh node bench/playing-windows.mjs [--state animating]
//       [--window 10] [--windows 11] [--runs 1] [--builds dirA,dirB] [--perf]
//       [--hog copy|spin] [--hog-from W | --hog-windows 1,3] [--pointer "x,y;x,y"]
//
// --builds alternates runs between host builds (VESSAMO_HOST_BUILD_DIR of each
// run); the default is build/host. Screenshots go to test-artifacts/host/windows/.
import { execFileSync, spawn } from "node:child_process";
import { mkdirSync, mkdtempSync, readFileSync, readdirSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";
import { processTree, readStat, threadRunNs, ticksPerSecond } from "./processes.mjs";

const argument = (name, fallback) => {
  const at = process.argv.indexOf(`--${name}`);
  return at > 0 ? process.argv[at + 1] : fallback;
};
const state = argument("state", "animating");
const windowSeconds = Number(argument("window", "10"));
const windowCount = Number(argument("windows", "11"));
const runs = Number(argument("runs", "1"));
const builds = argument("builds", "build/host").split(",").map((dir) => resolve(dir));
// A load on the machine from this window on: "copy" streams memory (large copies),
// "spin" keeps one core busy in registers; tells a heavier host apart from a slower machine.
const hog = argument("hog", "");
const hogFrom = Number(argument("hog-from", "2"));
// Or only in these windows ("1,3,5"), the load at the lowest priority: a CPU kept from idling.
const hogWindows = argument("hog-windows", "").split(",").filter(Boolean).map(Number);
// Where the pointer rests during each window, in the window's coordinates ("x,y;x,y;...";
// "-" leaves it where it is), from the second window on.
const pointerPath = argument("pointer", "").split(";").filter(Boolean);
// Samples the host's processes with `perf record` (at a low rate, so as to disturb
// little) in every window, and prints where the time went in any window where the
// host's own process used more than `--perf-over` times its median so far.
const profiled = process.argv.includes("--perf");
const perfOver = Number(argument("perf-over", "1.6"));

function startPerf(pids, file) {
  return spawn("perf", ["record", "-q", "-F", "199", "-g", "-o", file, "-p", pids.join(",")], { stdio: "ignore" });
}

async function perfReport(recorder, file) {
  if (recorder.exitCode === null && recorder.signalCode === null) {
    recorder.kill("SIGINT");
    await new Promise((done) => recorder.once("exit", done));
  }
  const report = (...args) => {
    try {
      return execFileSync("perf", ["report", "-i", file, "--stdio", "--no-children", "--percent-limit", "1.5", ...args],
        { encoding: "utf8", maxBuffer: 64 * 1024 * 1024, stdio: ["ignore", "pipe", "ignore"] })
        .split("\n").filter((line) => line.trim() && !line.startsWith("#")).join("\n");
    } catch {
      return "perf report failed";
    }
  };
  return `${report("--sort", "comm,dso", "-g", "none")}\n${report("--sort", "comm,dso,sym", "-g", "none")}\n` +
    `${report("--sort", "comm,sym", "-g", "caller,0.5,callee,function,percent", "--comm", "ReceiveQueue", "--percent-limit", "4")}`;
}

/** Busy and stolen shares of the machine's CPU time since the last call, from /proc/stat. */
function machineTimes() {
  const fields = readFileSync("/proc/stat", "utf8").split("\n")[0].trim().split(/\s+/).slice(1).map(Number);
  const [user, nice, system, idle, iowait, irq, softirq, steal] = fields;
  return { busy: user + nice + system + irq + softirq, idle: idle + iowait, steal };
}

/** Milliseconds for a fixed amount of memory copying and of arithmetic: the machine's speed now. */
function calibrate() {
  const a = Buffer.alloc(16 << 20, 1);
  const b = Buffer.alloc(16 << 20);
  let t = performance.now();
  for (let i = 0; i < 8; i++) a.copy(b);
  const copyMs = performance.now() - t;
  t = performance.now();
  let x = 1;
  for (let i = 0; i < 3e7; i++) x = (x * 1103515245 + 12345) | 0;
  const spinMs = performance.now() - t;
  return { copyMs, spinMs, sink: x };
}

function startHog(kind) {
  const body = kind === "copy"
    ? "const a=Buffer.alloc(64<<20,1),b=Buffer.alloc(64<<20);for(;;)a.copy(b);"
    : "let x=1;for(;;)x=(x*1103515245+12345)|0;";
  return spawn("nice", ["-n", "19", process.execPath, "-e", body], { stdio: "ignore" });
}

function commandName(pid) {
  try {
    return readFileSync(`/proc/${pid}/comm`, "utf8").trim();
  } catch {
    return "?";
  }
}

/** Context switches of each thread of a process, keyed by "process/thread name:tid". */
function threadSwitches(pid) {
  const threads = new Map();
  try {
    for (const tid of readdirSync(`/proc/${pid}/task`)) {
      const status = readFileSync(`/proc/${pid}/task/${tid}/status`, "utf8");
      const name = /^Name:\s+(.*)$/m.exec(status)?.[1] ?? "?";
      let total = 0;
      for (const m of status.matchAll(/^(?:non)?voluntary_ctxt_switches:\s+(\d+)$/gm)) total += Number(m[1]);
      const stat = readFileSync(`/proc/${pid}/task/${tid}/stat`, "utf8");
      const fields = stat.slice(stat.lastIndexOf(")") + 2).split(" ");
      threads.set(`${commandName(pid)}/${name}:${tid}`, {
        switches: total,
        ticks: Number(fields[11]) + Number(fields[12]),
        system: Number(fields[12]),
        faults: Number(fields[7]),
      });
    }
  } catch {
    // ended meanwhile
  }
  return threads;
}

function snapshot(pids) {
  const extra = process.env.VESSAMO_XVFB_PID ? Number(process.env.VESSAMO_XVFB_PID) : null;
  return {
    at: performance.now(),
    processes: new Map(pids.map((p) => [p, readStat(p)?.ticks ?? 0])),
    exact: new Map(pids.map((p) => [p, threadRunNs(p)])),
    threads: new Map(pids.flatMap((p) => [...threadSwitches(p)])),
    x: extra ? readStat(extra)?.ticks ?? 0 : null,
    machine: machineTimes(),
  };
}

function describe(before, after) {
  const wall = (after.at - before.at) / 1000;
  const share = (ticks) => (ticks / ticksPerSecond / wall) * 100;
  const processes = [...after.processes].map(([pid, ticks]) => `${commandName(pid)} ${share(ticks - (before.processes.get(pid) ?? 0)).toFixed(2)}`);
  const exactShare = (ns) => (ns / 1e9 / wall) * 100;
  // Thread by thread: a thread that ended inside the window would otherwise take its past with it.
  const since = (pid, threads) => {
    let total = 0;
    for (const [id, ns] of threads) total += ns - (before.exact.get(pid)?.get(id) ?? 0);
    return total;
  };
  const exactOf = new Map([...after.exact].map(([pid, threads]) => [pid, since(pid, threads)]));
  const exact = [...exactOf].map(([pid, ns]) => `${commandName(pid)} ${exactShare(ns).toFixed(2)}`);
  const exactTotal = [...exactOf.values()].reduce((sum, ns) => sum + ns, 0);
  const total = [...after.processes].reduce((sum, [pid, ticks]) => sum + ticks - (before.processes.get(pid) ?? 0), 0);
  const threads = [...after.threads]
    .map(([name, v]) => {
      const was = before.threads.get(name) ?? { switches: 0, ticks: 0, system: 0, faults: 0 };
      return {
        name: name.replace(/:\d+$/, ""),
        rate: (v.switches - was.switches) / wall,
        cpu: share(v.ticks - was.ticks),
        system: share(v.system - was.system),
        faults: (v.faults - was.faults) / wall,
      };
    })
    .filter((t) => t.rate >= 1 || t.cpu >= 0.5)
    .sort((a, b) => b.cpu - a.cpu || b.rate - a.rate)
    .slice(0, 7)
    .map((t) => `${t.name} ${t.cpu.toFixed(1)}% (system ${t.system.toFixed(1)})/${t.rate.toFixed(0)}w/${t.faults.toFixed(0)}pf`);
  const all = after.machine.busy + after.machine.idle + after.machine.steal -
    (before.machine.busy + before.machine.idle + before.machine.steal);
  const machine = `machine busy ${((100 * (after.machine.busy - before.machine.busy)) / all).toFixed(0)} %, steal ${((100 * (after.machine.steal - before.machine.steal)) / all).toFixed(1)} %`;
  const x = after.x === null ? "n/a" : share(after.x - before.x).toFixed(2);
  const hostPid = [...after.exact.keys()][0];
  const hostExact = exactShare(exactOf.get(hostPid));
  return { total: share(total), hostExact, line: `tree ${share(total).toFixed(2)} % [${processes.join(", ")}; Xvfb ${x}] sampled at ticks; ` +
      `scheduler's run time ${exactShare(exactTotal).toFixed(2)} % [${exact.join(", ")}]`, threads: threads.join(", "), machine };
}

// Seeding writes the local store through whichever build comes first.
process.env.VESSAMO_HOST_BUILD_DIR = builds[0];
/** The watcher's one-second lines over a window: rectangles and pixels a second, their box, the commonest rectangles. */
function drawnSummary(lines, seconds) {
  let rects = 0, area = 0, box = null;
  const kinds = new Map();
  for (const line of lines) {
    const [kind, ...n] = line.split(" ");
    const v = n.map(Number);
    if (kind === "damage" && v[0] > 0) {
      rects += v[0];
      area += v[1];
      const [x, y, w, h] = v.slice(2);
      box = box ? [Math.min(box[0], x), Math.min(box[1], y), Math.max(box[2], x + w), Math.max(box[3], y + h)] : [x, y, x + w, y + h];
    } else if (kind === "rect") {
      const key = `${v[2]}x${v[3]}+${v[0]}+${v[1]}`;
      kinds.set(key, (kinds.get(key) ?? 0) + v[4]);
    }
  }
  const common = [...kinds].sort((a, b) => b[1] - a[1]).slice(0, 5).map(([k, c]) => `${k} ${(c / seconds).toFixed(1)}/s`);
  const where = box ? `${box[2] - box[0]}x${box[3] - box[1]}+${box[0]}+${box[1]}` : "nothing";
  return `drawn into the window: ${(rects / seconds).toFixed(1)} rectangles/s, ${(area / seconds / 1000).toFixed(0)} kpx/s, within ${where}; commonest: ${common.join(", ")}`;
}

const { seedProfile, seeds } = await import("./hostStates.mjs");
const artifactsDir = join(resolve("test-artifacts/host"), "windows");
mkdirSync(artifactsDir, { recursive: true });

for (let run = 0; run < runs; run++) {
  for (const build of builds) {
    process.env.VESSAMO_HOST_BUILD_DIR = build;
    // support.mjs reads the build directory once: a fresh copy of it for each build.
    const support = await import(`../tests/host/e2e/support.mjs?build=${encodeURIComponent(build)}`);
    const profile = support.makeProfile(`windows-${state}`);
    await seedProfile(profile, seeds[state]);
    const host = support.startHost(profile);
    const started = performance.now();
    let load = null;
    let watcher = null;
    let takeDrawn = () => [];
    const cleanups = [];
    try {
      const id = await host.waitForWindow();
      // What the host draws into its window, summed over each measuring window.
      const watcherBinary = join(resolve("build/host"), "tests/vessamo-damage-watch");
      watcher = spawn(watcherBinary, [id, "1000"], { stdio: ["ignore", "pipe", "ignore"] });
      let drawn = "";
      watcher.stdout.on("data", (d) => (drawn += d));
      takeDrawn = () => {
        const text = drawn;
        drawn = "";
        return text.trim().split("\n").filter(Boolean);
      };
      console.log(`run ${run + 1}, ${build.split("/").slice(-2).join("/")}, ${state}, ${new Date().toISOString()}`);
      let before = snapshot(processTree(host.pid));
      const perfDir = profiled ? mkdtempSync(join(tmpdir(), "vessamo-windows-perf-")) : null;
      const hostShares = [];
      let recorder = null;
      cleanups.push(() => {
        recorder?.kill();
        if (perfDir) rmSync(perfDir, { recursive: true, force: true });
      });
      for (let w = 0; w < windowCount; w++) {
        const perfFile = perfDir ? join(perfDir, `w${w}.data`) : null;
        if (perfFile) recorder = startPerf(processTree(host.pid), perfFile);
        if (hog && !hogWindows.length && w === hogFrom) load = startHog(hog);
        if (hog && hogWindows.length) {
          const wanted = hogWindows.includes(w);
          if (wanted && !load) load = startHog(hog);
          if (!wanted && load) {
            load.kill();
            load = null;
          }
          before = snapshot(processTree(host.pid));
        }
        const spot = w >= 1 ? pointerPath[w - 1] : undefined;
        if (spot && spot !== "-") {
          const [px, py] = spot.split(",");
          support.xTry("xdotool", "mousemove", "--window", id, px, py);
          console.log(`         pointer now at ${px},${py} of the window`);
          before = snapshot(processTree(host.pid));
        }
        await support.sleep(windowSeconds * 1000);
        const after = snapshot(processTree(host.pid));
        const seen = describe(before, after);
        const active = support.xTry("xdotool", "getactivewindow");
        const focus = active === id ? "focused" : `focus on ${active || "none"}`;
        const shot = join(artifactsDir, `run${run + 1}-${builds.indexOf(build)}-w${String(w).padStart(2, "0")}.png`);
        support.xTry("import", "-window", id, shot);
        const t = ((after.at - started) / 1000).toFixed(0);
        console.log(`  t=${t.padStart(3)} s ${seen.line} ${focus}`);
        console.log(`         threads (CPU % (system part)/wake-ups per s/page faults per s): ${seen.threads}`);
        console.log(`         ${drawnSummary(takeDrawn(), (after.at - before.at) / 1000)}`);
        if (recorder) {
          const sorted = [...hostShares].sort((a, b) => a - b);
          const median = sorted[Math.floor(sorted.length / 2)];
          if (w >= 2 && median && seen.hostExact > perfOver * median) {
            console.log(`         the host's process at ${seen.hostExact.toFixed(2)} %, ${(seen.hostExact / median).toFixed(1)} x its median: where the time went\n${await perfReport(recorder, perfFile)}`);
          } else {
            recorder.kill("SIGINT");
            await new Promise((done) => recorder.once("exit", done));
          }
          rmSync(perfFile, { force: true });
          recorder = null;
          if (w >= 1) hostShares.push(seen.hostExact);
        }
        const speed = calibrate();
        console.log(`         ${seen.machine}${load ? `, ${hog} load running` : ""}; 128 MiB copied in ${speed.copyMs.toFixed(0)} ms, arithmetic ${speed.spinMs.toFixed(0)} ms`);
        before = snapshot(processTree(host.pid));
      }
    } finally {
      load?.kill();
      watcher?.kill();
      for (const cleanup of cleanups) cleanup();
      await host.stop();
      profile.remove();
    }
  }
}
console.log(`screenshots: ${artifactsDir}`);
