// Wake-ups of the host's threads over time once its window is covered or minimised:
// whether the web process settles, and which threads keep waking. Prints a line
// per step; asserts nothing. Runs inside scripts/xsession-run.sh:
//
//   scripts/xsession-run.sh node bench/hidden-wakeups.mjs [--state animating]
//       [--placement covered|minimised] [--step 5] [--steps 36] [--trace SECONDS]
//
// --trace records the web process's system calls (strace) for the first seconds
// after the window is hidden and prints, per thread, the calls made and the poll
// timeouts the main loop asked for.
import { spawn } from "node:child_process";
import { once } from "node:events";
import { mkdtempSync, readFileSync, readdirSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { seedProfile, seeds } from "./hostStates.mjs";
import { processTree } from "./processes.mjs";
import { makeProfile, sleep, startHost, startProbeWindow, x } from "../tests/host/e2e/support.mjs";

const argument = (name, fallback) => {
  const at = process.argv.indexOf(`--${name}`);
  return at > 0 ? process.argv[at + 1] : fallback;
};
const state = argument("state", "animating");
const placement = argument("placement", "covered");
const stepSeconds = Number(argument("step", "5"));
const steps = Number(argument("steps", "36"));
const traceSeconds = Number(argument("trace", "0"));

/** strace's per-thread lines summed: calls by name, and poll timeouts by value. */
function summariseTrace(file) {
  const byThread = new Map();
  for (const line of (read(file) ?? "").split("\n")) {
    const m = /^(\d+)\s+\S+\s+(?:<\.\.\. )?(\w+)(.*)$/.exec(line);
    if (!m) continue;
    const [, tid, call, rest] = m;
    if (rest.includes("resumed>") && !line.includes("<...")) continue;
    const entry = byThread.get(tid) ?? { calls: new Map(), timeouts: new Map() };
    if (!line.includes("<...")) entry.calls.set(call, (entry.calls.get(call) ?? 0) + 1);
    const poll = /^poll\(\[.*\], \d+, (-?\d+)/.exec(`${call}${rest}`);
    if (poll) entry.timeouts.set(poll[1], (entry.timeouts.get(poll[1]) ?? 0) + 1);
    byThread.set(tid, entry);
  }
  return byThread;
}

const read = (path) => {
  try {
    return readFileSync(path, "utf8");
  } catch {
    return null;
  }
};

/** Switches and run time (ns) of each thread, keyed "process/thread:tid". */
function threads(pids) {
  const found = new Map();
  for (const pid of pids) {
    const comm = read(`/proc/${pid}/comm`)?.trim() ?? "?";
    let tids = [];
    try {
      tids = readdirSync(`/proc/${pid}/task`);
    } catch {
      continue;
    }
    for (const tid of tids) {
      const status = read(`/proc/${pid}/task/${tid}/status`);
      const sched = read(`/proc/${pid}/task/${tid}/schedstat`);
      if (!status || !sched) continue;
      const name = /^Name:\s+(.*)$/m.exec(status)?.[1] ?? "?";
      let switches = 0;
      for (const m of status.matchAll(/^(?:non)?voluntary_ctxt_switches:\s+(\d+)$/gm)) switches += Number(m[1]);
      found.set(`${comm}/${name}:${tid}`, { switches, ns: Number(sched.split(" ")[0]) });
    }
  }
  return found;
}

const profile = makeProfile(`hidden-${state}`);
await seedProfile(profile, seeds[state]);
const host = startHost(profile);
const dir = mkdtempSync(join(tmpdir(), "vessamo-hidden-"));
let cover = null;
try {
  const id = await host.waitForWindow();
  await sleep(10_000);
  if (placement === "minimised") {
    x("xdotool", "windowminimize", "--sync", id);
  } else {
    cover = await startProbeWindow(dir, "cover", "Cover");
    const [width, height] = x("xdotool", "getdisplaygeometry").split(" ");
    x("xdotool", "windowsize", "--sync", cover.id, width, height);
    x("xdotool", "windowmove", "--sync", cover.id, "0", "0");
    x("xdotool", "windowactivate", "--sync", cover.id);
  }
  let tracer = null;
  const traceFile = join(dir, "trace.txt");
  const webProcess = processTree(host.pid).find((pid) => read(`/proc/${pid}/comm`)?.startsWith("WebKitWebProces"));
  const threadNames = new Map();
  if (traceSeconds > 0 && webProcess) {
    for (const tid of readdirSync(`/proc/${webProcess}/task`)) threadNames.set(tid, read(`/proc/${webProcess}/task/${tid}/comm`)?.trim());
    tracer = spawn("strace", ["-f", "-tt", "-e", "trace=poll,ppoll,futex,recvmsg,sendmsg,read,write,madvise,mmap,munmap", "-o", traceFile, "-p", String(webProcess)], { stdio: "ignore" });
    setTimeout(() => tracer.kill("SIGINT"), traceSeconds * 1000);
  }
  console.log(`${state}, ${placement}: wake-ups per second of the threads that woke at least once a second (CPU % of a core)`);
  let before = threads(processTree(host.pid));
  let at = performance.now();
  const hiddenAt = at;
  for (let i = 0; i < steps; i++) {
    await sleep(stepSeconds * 1000);
    const after = threads(processTree(host.pid));
    const now = performance.now();
    const wall = (now - at) / 1000;
    const rows = [...after]
      .map(([key, v]) => {
        const was = before.get(key) ?? { switches: 0, ns: 0 };
        return { name: key.replace(/:\d+$/, ""), rate: (v.switches - was.switches) / wall, cpu: ((v.ns - was.ns) / 1e9 / wall) * 100 };
      })
      .filter((r) => r.rate >= 1)
      .sort((a, b) => b.rate - a.rate)
      .map((r) => `${r.name} ${r.rate.toFixed(1)} (${r.cpu.toFixed(2)})`);
    const total = [...after].reduce((sum, [key, v]) => sum + v.switches - (before.get(key)?.switches ?? 0), 0) / wall;
    console.log(`  ${((now - hiddenAt) / 1000).toFixed(0).padStart(4)} s hidden: all ${total.toFixed(1)}/s; ${rows.join(", ") || "none"}`);
    before = after;
    at = now;
  }
  if (tracer) {
    if (tracer.exitCode === null && tracer.signalCode === null) await once(tracer, "exit");
    console.log(`web process system calls in the first ${traceSeconds} s hidden, by thread:`);
    for (const [tid, entry] of summariseTrace(traceFile)) {
      const calls = [...entry.calls].sort((a, b) => b[1] - a[1]).map(([c, n]) => `${c} ${n}`).join(", ");
      const timeouts = [...entry.timeouts].sort((a, b) => b[1] - a[1]).slice(0, 6).map(([t, n]) => `${t} ms x${n}`).join(", ");
      console.log(`  ${threadNames.get(tid) ?? tid}: ${calls}${timeouts ? `; poll timeouts ${timeouts}` : ""}`);
    }
  }
} finally {
  await cover?.stop();
  rmSync(dir, { recursive: true, force: true });
  await host.stop();
  profile.remove();
}
