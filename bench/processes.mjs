// What the benchmarks read about running processes from /proc: each process's parent,
// CPU ticks and start, the tree below a process, and CPU time a busy machine stretches
// far less than wall time (so figures measured side by side on a shared machine compare);
// and a CPU accounting group of the kernel's, for a program's CPU to the nanosecond.
import { execFileSync } from "node:child_process";
import { existsSync, mkdirSync, readdirSync, readFileSync, rmdirSync } from "node:fs";
import { join } from "node:path";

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
 * State letter ("Z" once ended and not yet reaped), parent, minor page faults, user plus
 * system ticks, and start (ticks after boot) of a process, or of a thread given as
 * "pid/task/tid"; null once it is gone.
 */
export function readStat(pid) {
  try {
    const text = readFileSync(`/proc/${pid}/stat`, "utf8");
    // The command name may hold spaces: the fields start after its ")".
    const fields = text.slice(text.lastIndexOf(")") + 2).split(" ");
    return {
      state: fields[0],
      ppid: Number(fields[1]),
      minorFaults: Number(fields[7]),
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

const cgroupRoot = "/sys/fs/cgroup";

/** Where this machine lets us make a CPU accounting group, and how to read one's use in nanoseconds. */
function accountingHierarchy() {
  const kinds = [
    // The first hierarchy's CPU accounting controller: nanoseconds.
    { parent: join(cgroupRoot, "cpuacct"), usage: "cpuacct.usage", read: (text) => Number(text.trim()) },
    // The unified hierarchy (alone, or beside the first): microseconds in cpu.stat.
    ...[cgroupRoot, join(cgroupRoot, "unified")].map((parent) => ({
      parent,
      usage: "cpu.stat",
      read: (text) => Number(/^usage_usec (\d+)$/m.exec(text)?.[1] ?? NaN) * 1000,
      unified: true,
    })),
  ];
  return kinds.filter((kind) => existsSync(join(kind.parent, kind.unified ? "cgroup.controllers" : "cpuacct.usage")));
}

/**
 * A group of the kernel's CPU accounting for one program: everything the program
 * starts counts in it, processes and threads that ended too, to the nanosecond.
 * /proc's ticks are 10 ms per process and lose the threads that ended, too coarse
 * for a program that idles at a hundredth of a percent of a core. Null where this
 * machine or user may make none; the caller then counts ticks.
 */
export function cpuAccountingGroup(name) {
  for (const kind of accountingHierarchy()) {
    const dir = join(kind.parent, `vessamo-bench-${name}-${process.pid}-${Date.now()}`);
    try {
      mkdirSync(dir);
      const usagePath = join(dir, kind.usage);
      kind.read(readFileSync(usagePath, "utf8"));
      return {
        /** `command` and `args` that start the program inside the group (its pid is the shell's). */
        wrap(command, args) {
          return ["sh", ["-c", 'echo $$ > "$0" && exec "$@"', join(dir, "cgroup.procs"), command, ...args]];
        },
        usageNs: () => kind.read(readFileSync(usagePath, "utf8")),
        /** Removes the group once every process in it has ended (waits up to 10 s). */
        async remove() {
          for (let tries = 0; tries < 100; tries++) {
            try {
              rmdirSync(dir);
              return;
            } catch {
              await new Promise((done) => setTimeout(done, 100));
            }
          }
        },
      };
    } catch {
      try {
        rmdirSync(dir);
      } catch {
        // never made
      }
    }
  }
  return null;
}
