// One start of the host (or of bench/bare-webview.cpp) up to the page's first
// contentful paint, phase by phase, without WebDriver: the program writes its start
// trace (VESSAMO_START_TRACE), which ends with the page's own timings; the web and
// network processes' start comes from /proc (10 ms steps). Used by
// bench/start-paint-compare.mjs and the paint row of bench/footprint-bench.mjs.
import { spawn } from "node:child_process";
import { existsSync, readFileSync, rmSync } from "node:fs";
import { join } from "node:path";
import { processTree, readStat, ticksPerSecond, uptimeMs } from "./processes.mjs";
import { sleep } from "../tests/host/e2e/support.mjs";

/** The phases in the order they happen, for printing. */
export const phaseOrder = [
  "main",
  "context-built",
  "environment-set",
  "gtk-initialised",
  "shell-built",
  "main-window-started",
  "web-context-created",
  "network process spawned",
  "web-view-created",
  "web process spawned",
  "load-requested",
  "window-mapped",
  "first request",
  "load-committed",
  "document-received",
  "first script requested",
  "dom-content-loaded",
  "load-finished",
  "first-contentful-paint",
  "CPU ms, program",
  "CPU ms, web process",
];

function comm(pid) {
  try {
    return readFileSync(`/proc/${pid}/comm`, "utf8").trim();
  } catch {
    return "";
  }
}

/**
 * Starts `command` in `profile` (makeProfile's folders), waits for the first paint,
 * ends the program and every process below it, and answers each phase in ms after
 * the spawn. `onOutput` receives what the program and its web process write to
 * standard output.
 */
export async function startToFirstPaint(command, args, profile, env = {}, { onOutput } = {}) {
  const trace = join(profile.root, "start.log");
  rmSync(trace, { force: true });
  const spawnedAt = Date.now();
  const child = spawn(command, args, {
    env: { ...process.env, ...env, ...profile.env, VESSAMO_START_TRACE: trace },
    stdio: ["ignore", onOutput ? "pipe" : "ignore", "ignore"],
  });
  child.stdout?.on("data", onOutput);
  const phases = {};
  try {
    const deadline = Date.now() + 30000;
    let text = "";
    while (!text.includes("first-contentful-paint ")) {
      if (Date.now() > deadline || child.exitCode !== null) {
        throw new Error(`${command}: no first paint (exit ${child.exitCode}); its start trace:\n${text}`);
      }
      await sleep(20);
      text = existsSync(trace) ? readFileSync(trace, "utf8") : "";
    }
    const wallOfTicks = (ticks) => Date.now() - (uptimeMs() - (ticks / ticksPerSecond) * 1000);
    const cpuMs = (stat) => (stat.ticks * 1000) / ticksPerSecond;
    const own = readStat(child.pid);
    // CPU used up to the first paint (a few ms later, when read): what a busy machine
    // stretches far less than the wall-clock phases.
    if (own) phases["CPU ms, program"] = cpuMs(own);
    for (const pid of processTree(child.pid).slice(1)) {
      const name = comm(pid);
      const stat = readStat(pid);
      if (!stat) continue;
      if (name.startsWith("WebKitWebProces")) {
        phases["web process spawned"] = wallOfTicks(stat.start) - spawnedAt;
        phases["CPU ms, web process"] = cpuMs(stat);
      }
      if (name.startsWith("WebKitNetworkPr")) phases["network process spawned"] = wallOfTicks(stat.start) - spawnedAt;
    }
    for (const line of text.split("\n").filter(Boolean)) {
      const cut = line.lastIndexOf(" ");
      let name = line.slice(0, cut);
      if (name.startsWith("request ")) {
        const script = name.endsWith(".js") && phases["first script requested"] === undefined;
        name = phases["first request"] === undefined ? "first request" : script ? "first script requested" : null;
      }
      if (name && !(name in phases)) phases[name] = Number(line.slice(cut + 1)) / 1000 - spawnedAt;
    }
  } finally {
    // The web and network processes end with the program; wait for them too, as they
    // still write into the home (Mesa's shader cache) while ending.
    const tree = processTree(child.pid);
    child.kill("SIGTERM");
    await Promise.race([new Promise((done) => child.once("exit", done)), sleep(5000)]);
    if (child.exitCode === null && child.signalCode === null) child.kill("SIGKILL");
    for (let waited = 0; waited < 5000 && tree.some((pid) => readStat(pid) !== null); waited += 50) await sleep(50);
    await sleep(200);
  }
  return phases;
}
