// What the benchmarks read about running processes from /proc: each process's parent,
// CPU ticks and start, the tree below a process, and CPU time a busy machine stretches
// far less than wall time (so figures measured side by side on a shared machine compare).
import { execFileSync } from "node:child_process";
import { readdirSync, readFileSync } from "node:fs";

export const ticksPerSecond = Number(execFileSync("getconf", ["CLK_TCK"], { encoding: "utf8" }).trim());

export const median = (values) => {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.floor(sorted.length / 2)];
};

/** Milliseconds since boot, the clock of /proc's start times. */
export function uptimeMs() {
  return Number(readFileSync("/proc/uptime", "utf8").split(" ")[0]) * 1000;
}

/**
 * State letter ("Z" once ended and not yet reaped), parent, user plus system ticks, and
 * start (ticks after boot) of a process; null once it is gone.
 */
export function readStat(pid) {
  try {
    const text = readFileSync(`/proc/${pid}/stat`, "utf8");
    // The command name may hold spaces: the fields start after its ")".
    const fields = text.slice(text.lastIndexOf(")") + 2).split(" ");
    return {
      state: fields[0],
      ppid: Number(fields[1]),
      ticks: Number(fields[11]) + Number(fields[12]),
      start: Number(fields[19]),
    };
  } catch {
    return null;
  }
}

/** The process and every process below it that still runs, `root` first. */
export function processTree(root) {
  const parents = new Map();
  for (const entry of readdirSync("/proc")) {
    if (!/^\d+$/.test(entry)) continue;
    const stat = readStat(entry);
    if (stat) parents.set(Number(entry), stat.ppid);
  }
  const tree = [root];
  for (let grew = true; grew; ) {
    grew = false;
    for (const [pid, ppid] of parents) {
      if (tree.includes(ppid) && !tree.includes(pid)) {
        tree.push(pid);
        grew = true;
      }
    }
  }
  return tree;
}

/** User and system CPU milliseconds used so far by `root` and the processes below it that still run. */
export function treeCpuMs(root) {
  let ticks = 0;
  for (const pid of processTree(root)) ticks += readStat(pid)?.ticks ?? 0;
  return (ticks * 1000) / ticksPerSecond;
}

/**
 * Nanoseconds on a CPU so far of each live thread of a process, by thread id, as
 * the scheduler counts them (/proc/…/schedstat). Exact where utime and stime are
 * sampled at the kernel's tick: a figure to set beside the sampled one when a
 * process wakes many times a second for short bursts.
 */
export function threadRunNs(pid) {
  const threads = new Map();
  let ids;
  try {
    ids = readdirSync(`/proc/${pid}/task`);
  } catch {
    return threads;
  }
  for (const id of ids) {
    try {
      threads.set(id, Number(readFileSync(`/proc/${pid}/task/${id}/schedstat`, "utf8").split(" ")[0]));
    } catch {
      // The thread ended meanwhile.
    }
  }
  return threads;
}

/**
 * Run time since `before` (a threadRunNs map) of the threads alive now; a thread
 * born meanwhile counts from zero, one that ended meanwhile is missed.
 */
export function runNsSince(pid, before) {
  let total = 0;
  for (const [id, ns] of threadRunNs(pid)) total += ns - (before.get(id) ?? 0);
  return total;
}
