// Start to first contentful paint of the host beside a bare GTK + WebKitGTK window
// (bench/bare-webview.cpp), phase by phase, in one private X session, a fresh home
// for every start, the programs taking turns so that a busy machine slows each alike.
// Prints figures; asserts nothing. Runs inside scripts/xsession-run.sh:
//
//   node bench/start-paint-compare.mjs [--starts 5] [--variants host,bare,...]
//                                      [--hosts build/host-base,build/host]
//
// Variants: host (the host of each --hosts build directory, default
// VESSAMO_HOST_BUILD_DIR or build/host), bare (a one-line page), bare-page (the
// built interface, dist/, through a custom scheme), bare-page-host (the same with
// every setting the host applies), bare-host (the one-line page with them);
// "host+VAR=VALUE" adds environment variables to a variant.
// Each phase is milliseconds after the program was spawned; "web process spawned"
// comes from /proc (10 ms steps), the rest from the programs' start traces.
import { spawn } from "node:child_process";
import { existsSync, readFileSync } from "node:fs";
import { join, resolve } from "node:path";
import { loadavg } from "node:os";
import { median, processTree, readStat, ticksPerSecond, uptimeMs } from "./processes.mjs";
import { buildDir, makeProfile, repo, sleep } from "../tests/host/e2e/support.mjs";

const option = (name, fallback) => {
  const at = process.argv.indexOf(name);
  return at >= 0 ? process.argv[at + 1] : fallback;
};
const starts = Number(option("--starts", "5"));
const hosts = option("--hosts", buildDir)
  .split(",")
  .map((dir) => resolve(repo, dir));
const wanted = option("--variants", "host,bare,bare-page,bare-page-host").split(",");
const bare = join(buildDir, "vessamo-bench-bare-webview");
const dist = join(repo, "dist");

const variants = [];
for (const spec of wanted) {
  // "NAME+VAR=VALUE+…" runs variant NAME with those variables in its environment.
  const [name, ...assignments] = spec.split("+");
  const env = Object.fromEntries(assignments.map((a) => [a.slice(0, a.indexOf("=")), a.slice(a.indexOf("=") + 1)]));
  const suffix = assignments.length ? ` +${assignments.join(" +")}` : "";
  if (name === "host") {
    for (const dir of hosts) variants.push({ name: (hosts.length > 1 ? `host ${dir.slice(repo.length + 1) || dir}` : "host") + suffix, command: join(dir, "vessamo"), args: [], env });
  } else {
    const args = {
      bare: [],
      "bare-host": ["--host-settings"],
      "bare-page": ["--dist", dist],
      "bare-page-host": ["--dist", dist, "--host-settings"],
    }[name];
    if (!args) throw new Error(`unknown variant ${name}`);
    variants.push({ name: name + suffix, command: bare, args, env });
  }
}

function comm(pid) {
  try {
    return readFileSync(`/proc/${pid}/comm`, "utf8").trim();
  } catch {
    return "";
  }
}

/** One start with a fresh home: each phase in ms after spawning, once the page has painted. */
async function startOnce(variant) {
  const profile = makeProfile("start-paint");
  const trace = join(profile.root, "start.log");
  const spawnedAt = Date.now();
  const child = spawn(variant.command, variant.args, {
    env: { ...process.env, ...variant.env, ...profile.env, VESSAMO_START_TRACE: trace },
    stdio: ["ignore", "ignore", "ignore"],
  });
  const phases = {};
  try {
    const deadline = Date.now() + 30000;
    let text = "";
    while (!text.includes("first-contentful-paint ")) {
      if (Date.now() > deadline || child.exitCode !== null) throw new Error(`${variant.name}: no first paint (${child.exitCode})`);
      await sleep(20);
      text = existsSync(trace) ? readFileSync(trace, "utf8") : "";
    }
    const wallOfTicks = (ticks) => Date.now() - (uptimeMs() - (ticks / ticksPerSecond) * 1000);
    for (const pid of processTree(child.pid).slice(1)) {
      const name = comm(pid);
      const stat = readStat(pid);
      if (!stat) continue;
      if (name.startsWith("WebKitWebProces")) phases["web process spawned"] = wallOfTicks(stat.start) - spawnedAt;
      if (name.startsWith("WebKitNetworkPr")) phases["network process spawned"] = wallOfTicks(stat.start) - spawnedAt;
    }
    for (const line of text.split("\n").filter(Boolean)) {
      const cut = line.lastIndexOf(" ");
      let name = line.slice(0, cut);
      if (name.startsWith("request ")) {
        name = phases["first request"] === undefined ? "first request" : null;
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
    profile.remove();
  }
  return phases;
}

console.log(`start → first contentful paint, ${starts} starts each, fresh home each, programs in turn; load average before: ${loadavg().map((l) => l.toFixed(2)).join(" ")}`);
const runs = new Map(variants.map((v) => [v.name, []]));
for (let i = 0; i < starts; i++) {
  // Rotate the order so that none always follows the same neighbour.
  for (let k = 0; k < variants.length; k++) {
    const variant = variants[(i + k) % variants.length];
    runs.get(variant.name).push(await startOnce(variant));
  }
}
const order = [
  "main",
  "gtk-initialised",
  "context-built",
  "shell-built",
  "main-window-started",
  "web-context-created",
  "web-view-created",
  "load-requested",
  "network process spawned",
  "web process spawned",
  "window-mapped",
  "first request",
  "load-committed",
  "document-received",
  "dom-content-loaded",
  "load-finished",
  "first-contentful-paint",
];
const names = variants.map((v) => v.name);
const width = Math.max(10, ...names.map((n) => n.length));
console.log(`median ms after spawn`.padEnd(26) + names.map((n) => n.padStart(width)).join(" "));
for (const phase of order) {
  const cells = names.map((n) => {
    const values = runs.get(n).map((r) => r[phase]).filter((v) => v !== undefined);
    return (values.length ? median(values).toFixed(0) : "–").padStart(width);
  });
  if (cells.every((c) => c.trim() === "–")) continue;
  console.log(phase.padEnd(26) + cells.join(" "));
}
for (const n of names) {
  const paints = runs.get(n).map((r) => r["first-contentful-paint"]);
  console.log(`first contentful paint, ${n}: median ${median(paints).toFixed(0)} ms (each: ${paints.map((p) => p.toFixed(0)).join(", ")})`);
}
console.log(`load average after: ${loadavg().map((l) => l.toFixed(2)).join(" ")}`);
