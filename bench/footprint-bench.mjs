// The host's footprint beside the programs people would pick instead (Workrave and
// Safe Eyes, Debian's packages), measured the same way in one private X session: for
// each program and each of the host's states a fresh start with a fresh home, start
// to window mapped, CPU over a minute after 10 s of settling (counted by a CPU
// accounting group of the kernel's made for the program, where the machine lets us,
// else in ticks of its process tree), then its memory (USS/PSS/RSS); then the same
// for WebKitGTK alone (the floor rows). The rows held to the lighter peer's idle (the
// peers, the host stopped, covered or minimised, WebKitGTK idle and WebKitGTK asking
// its host every 30 s) get a second window as long as the first: covering or minimising
// makes WebKit free memory once, inside the first window, and a window stays covered
// for hours. Then start to first contentful paint by phase (and WebKitGTK's alone),
// the first screen's script and stylesheet, the sensing snapshot and the face detector.
// Prints figures; asserts nothing. Runs inside scripts/xsession-run.sh:
//
//   node bench/footprint-bench.mjs [--quick] [--rows peers,playing,...]
//
// --quick measures CPU over 20 s instead of 60 and starts three times instead of five;
// --rows picks rows by key (see `rows` below; `peers` and `floor` pick groups).
import { execFileSync, spawn } from "node:child_process";
import { existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { basename, join } from "node:path";
import { brotliCompressSync, constants } from "node:zlib";
import { seedProfile, seeds } from "./hostStates.mjs";
import { phaseOrder, startToFirstPaint } from "./startPaint.mjs";
import { cpuAccountingGroup, median, processTree, readStat, ticksPerSecond } from "./processes.mjs";

import {
  buildDir,
  hostBinary,
  makeProfile,
  repo,
  sleep,
  startProbeWindow,
  x,
  xTry,
} from "../tests/host/e2e/support.mjs";

const quick = process.argv.includes("--quick");
const rowsArgument = process.argv.indexOf("--rows");
const cpuSeconds = quick ? 20 : 60;
const settleSeconds = 10;
const paintStarts = quick ? 3 : 5;
const began = Date.now();

/**
 * Percent of one core used by a program over `seconds`: counted by its CPU accounting
 * group where the machine has one (everything it started, ended threads too, in
 * nanoseconds), else in /proc's ticks over its process tree, where processes started
 * meanwhile count from their start.
 */
async function cpuOver(program, seconds) {
  const group = program.group;
  const before = group ? group.usageNs() : new Map(processTree(program.pid).map((pid) => [pid, readStat(pid)?.ticks ?? 0]));
  const t0 = performance.now();
  await sleep(seconds * 1000);
  const wall = (performance.now() - t0) / 1000;
  if (group) return ((group.usageNs() - before) / 1e9 / wall) * 100;
  let ticks = 0;
  for (const pid of processTree(program.pid)) ticks += (readStat(pid)?.ticks ?? 0) - (before.get(pid) ?? 0);
  return (ticks / ticksPerSecond / wall) * 100;
}

function memoryOf(root) {
  const total = { uss: 0, pss: 0, rss: 0 };
  for (const pid of processTree(root)) {
    let text;
    try {
      text = readFileSync(`/proc/${pid}/smaps_rollup`, "utf8");
    } catch {
      continue;
    }
    const value = (key) => Number(new RegExp(`^${key}:\\s+(\\d+) kB`, "m").exec(text)?.[1] ?? 0);
    total.uss += value("Private_Clean") + value("Private_Dirty");
    total.pss += value("Pss");
    total.rss += value("Rss");
  }
  return total;
}

/** A program's own visible window (not a tray icon), if one is mapped. */
function mappedWindowOf(pids) {
  for (const pid of pids) {
    for (const id of xTry("xdotool", "search", "--onlyvisible", "--pid", String(pid)).split("\n").filter(Boolean)) {
      const size = /Width:\s+(\d+)[\s\S]*Height:\s+(\d+)/.exec(xTry("xwininfo", "-id", id));
      if (size && Number(size[1]) > 64 && Number(size[2]) > 64) return id;
    }
  }
  return null;
}

/** A fresh home for one start: the program finds no settings of an earlier run. */
function freshHome(name) {
  const profile = makeProfile(`footprint-${name}`);
  return { ...profile, env: { ...profile.env, VESSAMO_START_TRACE: "" } };
}

/** Starts `command` with a fresh home and waits up to `windowSeconds` for its window. */
async function startProgram(command, args, env, { windowSeconds = 15 } = {}) {
  const group = cpuAccountingGroup(basename(command));
  const [file, fileArgs] = group ? group.wrap(command, args) : [command, args];
  const spawned = performance.now();
  const child = spawn(file, fileArgs, { env: { ...process.env, ...env }, stdio: ["ignore", "ignore", "pipe"] });
  let errors = "";
  child.stderr.on("data", (d) => (errors = (errors + d).slice(-2000)));
  let mapped = null;
  let id = null;
  const deadline = spawned + windowSeconds * 1000;
  while (performance.now() < deadline && child.exitCode === null) {
    id = mappedWindowOf(processTree(child.pid));
    if (id) {
      mapped = (performance.now() - spawned) / 1000;
      break;
    }
    await sleep(20);
  }
  return {
    pid: child.pid,
    group,
    id,
    mapped,
    /** Throws when the program has ended by itself: its figures would be nobody's. */
    checkRunning() {
      if (child.exitCode !== null || child.signalCode !== null) {
        const last = errors.trim().split("\n").slice(-1)[0] ?? "";
        throw new Error(`${command} ended by itself (${child.exitCode ?? child.signalCode}): ${last}`);
      }
    },
    async stop() {
      if (child.exitCode === null && child.signalCode === null) {
        child.kill("SIGTERM");
        await Promise.race([new Promise((done) => child.once("exit", done)), sleep(5000)]);
        if (child.exitCode === null && child.signalCode === null) child.kill("SIGKILL");
      }
      await group?.remove();
    },
  };
}

async function place(id, placement) {
  if (placement === "minimised") {
    x("xdotool", "windowminimize", "--sync", id);
    await sleep(2000);
    return null;
  }
  if (placement !== "covered") return null;
  const dir = mkdtempSync(join(tmpdir(), "vessamo-footprint-cover-"));
  const cover = await startProbeWindow(dir, "cover", "Cover");
  const [width, height] = x("xdotool", "getdisplaygeometry").split(" ");
  x("xdotool", "windowsize", "--sync", cover.id, width, height);
  x("xdotool", "windowmove", "--sync", cover.id, "0", "0");
  x("xdotool", "windowactivate", "--sync", cover.id);
  await sleep(2000);
  return {
    async stop() {
      await cover.stop();
      rmSync(dir, { recursive: true, force: true });
    },
  };
}

/** One row: a fresh start, the window, settling, the placement, CPU (and, if asked, a second window's), then memory. */
async function measure(start, placement = "front", secondWindow = false) {
  const program = await start();
  let cover = null;
  try {
    await sleep(settleSeconds * 1000);
    if (program.id) cover = await place(program.id, placement);
    program.checkRunning();
    const cpu = await cpuOver(program, cpuSeconds);
    const memory = memoryOf(program.pid);
    const cpuLater = secondWindow ? await cpuOver(program, cpuSeconds) : null;
    program.checkRunning();
    return { mapped: program.mapped, cpu, cpuLater, memory };
  } finally {
    await cover?.stop();
    await program.stop();
  }
}

/** A new user's home: nothing in it yet, the XDG folders where they would be made. */
function emptyHome(name) {
  const root = mkdtempSync(join(tmpdir(), `vessamo-footprint-${name}-`));
  const home = join(root, "home");
  return {
    env: {
      HOME: home,
      XDG_CONFIG_HOME: join(home, ".config"),
      XDG_DATA_HOME: join(home, ".local/share"),
      XDG_CACHE_HOME: join(home, ".cache"),
    },
    remove: () => rmSync(root, { recursive: true, force: true }),
  };
}

function peer(command, name) {
  return async () => {
    const home = emptyHome(name);
    mkdirSync(home.env.HOME);
    try {
      return await measure(() => startProgram(command, [], home.env), "front", true);
    } finally {
      home.remove();
    }
  };
}

function host(state, placement) {
  return async () => {
    const home = freshHome(`${state}-${placement}`);
    try {
      await seedProfile(home, seeds[state]);
      return await measure(() => startProgram(hostBinary, [], home.env), placement, placement !== "front" || state === "stopped");
    } finally {
      home.remove();
    }
  };
}

// WebKitGTK's own floor: bench/bare-webview.cpp with every setting the host gives its
// web view and nothing of ours, showing a one-line page that is idle or changes the
// least anything visible can change (a 4 × 4 box's colour, or one short text). No host
// row can go below its floor row, whatever the page does.
const bareBinary = join(buildDir, "vessamo-bench-bare-webview");
const floorPages = {
  idle: "",
  box12: `<div id="b" style="width:4px;height:4px;background:#000"></div><script>
let n = 0; setInterval(() => { b.style.background = ++n % 2 ? "#111" : "#000"; }, 1000 / 12);</script>`,
  text1: `<span id="t">0</span><script>
let n = 0; setInterval(() => { t.textContent = String(++n % 60); }, 1000);</script>`,
  // What the stopped host's page must do at the least: ask its host every 30 s, and
  // once a minute show one new figure and store it.
  clock: `<span id="t">0</span><script>
let n = 0; setInterval(async () => {
  const answer = await (await fetch("/clock.json", { method: "POST", body: "{}", cache: "no-store" })).json();
  if (++n % 2) return;
  t.textContent = String(n / 2);
  localStorage.setItem("minutes", JSON.stringify({ n, idleMs: answer.idleMs }));
}, 30000);</script>`,
  // The same without asking the host: what the clock costs when the host tells the
  // page only of what changed.
  "clock-quiet": `<span id="t">0</span><script>
let n = 0; setInterval(() => {
  if (++n % 2) return;
  t.textContent = String(n / 2);
  localStorage.setItem("minutes", JSON.stringify({ n }));
}, 30000);</script>`,
  // A 30-second timer that does nothing: what WebKit costs to wake the page at all.
  timer: `<script>let n = 0; setInterval(() => { n++; }, 30000);</script>`,
};

function floorFolder(kind) {
  const dir = mkdtempSync(join(tmpdir(), `vessamo-footprint-floor-${kind}-`));
  writeFileSync(
    join(dir, "index.html"),
    `<!doctype html><html><head><meta charset="UTF-8"><title>bare</title></head><body><p>Hello</p>${floorPages[kind]}</body></html>`,
  );
  writeFileSync(join(dir, "clock.json"), JSON.stringify({ idleMs: 0, activeWindow: null }));
  return dir;
}

// A floor row, held to `target`; those held to the lighter peer's idle get the second
// window, as the host's rows do.
function floorRow(key, label, kind, target) {
  return { key, label, run: floor(kind, target === "idle"), floor: target };
}

function floor(kind, secondWindow) {
  return async () => {
    if (!existsSync(bareBinary)) throw new Error(`${bareBinary} is missing (make build-host builds it)`);
    const home = emptyHome(`floor-${kind}`);
    mkdirSync(home.env.HOME);
    const dir = floorFolder(kind);
    try {
      return await measure(() => startProgram(bareBinary, ["--dist", dir, "--host-settings"], home.env), "front", secondWindow);
    } finally {
      home.remove();
      rmSync(dir, { recursive: true, force: true });
    }
  };
}

const rows = [
  { key: "workrave", label: "Workrave (C++/GTK), idle", run: peer("workrave", "workrave"), peer: true },
  { key: "safeeyes", label: "Safe Eyes (Python/GTK), idle", run: peer("safeeyes", "safeeyes"), peer: true },
  { key: "playing", label: "Vessamo, a routine playing (coach animating, countdown ticking), window in front", run: host("animating", "front"), target: "cpu3" },
  { key: "low-motion", label: "Vessamo, low motion (countdown only), window in front", run: host("ticking", "front"), target: "cpu1" },
  { key: "stopped", label: "Vessamo, player stopped, window in front", run: host("stopped", "front"), target: "idle" },
  { key: "playing-covered", label: "Vessamo, a routine playing, window behind a full-screen window", run: host("animating", "covered"), target: "idle" },
  { key: "stopped-covered", label: "Vessamo, player stopped, window behind a full-screen window", run: host("stopped", "covered"), target: "idle" },
  { key: "playing-minimised", label: "Vessamo, a routine playing, window minimised", run: host("animating", "minimised"), target: "idle" },
  { key: "stopped-minimised", label: "Vessamo, player stopped, window minimised", run: host("stopped", "minimised"), target: "idle" },
  floorRow("floor-idle", "WebKitGTK alone (the host's settings), a one-line page, idle", "idle", "idle"),
  floorRow("floor-clock", "WebKitGTK alone, a page that asks its host every 30 s and shows and stores one new figure a minute", "clock", "idle"),
  floorRow("floor-clock-quiet", "WebKitGTK alone, a page that asks nothing and shows and stores one new figure a minute", "clock-quiet", "idle"),
  floorRow("floor-timer", "WebKitGTK alone, a page woken every 30 s to do nothing", "timer", "idle"),
  floorRow("floor-12fps", "WebKitGTK alone, a 4 × 4 box changing colour 12 times a second", "box12", "cpu3"),
  floorRow("floor-1fps", "WebKitGTK alone, one short text changing once a second", "text1", "cpu1"),
];

const mib = (kb) => (kb / 1024).toFixed(1);
// Idle programs sit near a hundredth of a core, where two decimals hide a factor of two.
const pct = (value) => value.toFixed(value < 1 ? 3 : 2);
const wanted = rowsArgument > 0 ? new Set(process.argv[rowsArgument + 1].split(",")) : null;
const results = [];
const probe = cpuAccountingGroup("probe");
await probe?.remove();
const counted = probe ? "counted by each program's CPU accounting group" : "in /proc's 10 ms ticks of each program's process tree (no CPU accounting group could be made here)";
console.log(`footprint beside the peers${quick ? " (quick)" : ""}: CPU over ${cpuSeconds} s after ${settleSeconds} s (${counted}), memory after that, one fresh start per row; the ${cpuSeconds} s after for the rows held to the lighter peer's idle`);
for (const row of rows) {
  if (wanted && !wanted.has(row.key) && !(row.peer && wanted.has("peers")) && !(row.floor && wanted.has("floor"))) continue;
  try {
    results.push({ ...row, ...(await row.run()) });
  } catch (error) {
    results.push({ ...row, error: String(error?.message ?? error) });
  }
}

const peers = results.filter((r) => r.peer && !r.error);
const lighterIdle = peers.length ? Math.min(...peers.map((r) => r.cpu)) : null;
const lighterIdleLater = peers.length ? Math.min(...peers.map((r) => r.cpuLater)) : null;
const lighterPss = peers.length ? Math.min(...peers.map((r) => r.memory.pss)) : null;
const targetOf = (row) => {
  if (row.target === "cpu3") return 3;
  if (row.target === "cpu1") return 1;
  if (row.target === "idle") return lighterIdle;
  return null;
};
console.log(`| Program, state | USS / PSS / RSS MiB (process tree) | CPU, % of one core | start → window mapped | CPU target | CPU, the ${cpuSeconds} s after |`);
console.log("|---|---|---|---|---|---|");
for (const row of results) {
  if (row.error) {
    console.log(`| ${row.label} | failed: ${row.error} | | | | |`);
    continue;
  }
  const m = row.memory;
  const target = targetOf(row);
  const floorOf = row.floor ? targetOf({ target: row.floor }) : null;
  const verdict =
    target !== null
      ? `≤ ${pct(target)} %: ${row.cpu <= target ? "met" : "missed"}`
      : floorOf !== null
        ? `floor under a ≤ ${pct(floorOf)} % target: ${row.cpu <= floorOf ? "below it" : "above it"}`
        : "";
  const later =
    row.cpuLater === null
      ? ""
      : row.target === "idle" && lighterIdleLater !== null
        ? `${pct(row.cpuLater)} (≤ ${pct(lighterIdleLater)} %: ${row.cpuLater <= lighterIdleLater ? "met" : "missed"})`
        : pct(row.cpuLater);
  console.log(`| ${row.label} | ${mib(m.uss)} / ${mib(m.pss)} / ${mib(m.rss)} | ${pct(row.cpu)} | ${row.mapped === null ? "–" : `${row.mapped.toFixed(2)} s`} | ${verdict} | ${later} |`);
}
const hostPss = results.filter((r) => !r.peer && !r.floor && !r.error).map((r) => r.memory.pss);
if (hostPss.length && lighterPss !== null) {
  const worst = Math.max(...hostPss);
  console.log(`memory: the host's PSS at most ${mib(worst)} MiB, ${(worst / lighterPss).toFixed(1)} × the lighter peer's ${mib(lighterPss)} MiB (target ≤ 2 ×)`);
}
const floorPss = results.filter((r) => r.floor && !r.error).map((r) => r.memory.pss);
if (floorPss.length && lighterPss !== null) {
  const least = Math.min(...floorPss);
  console.log(`memory floor: WebKitGTK alone holds at least ${mib(least)} MiB PSS, ${(least / lighterPss).toFixed(1)} × the lighter peer's`);
}

// Start to first contentful paint, phase by phase, as a user starts the host (no
// WebDriver): the host's start trace, which ends with the page's own timings, on
// later starts of one profile (bench/startPaint.mjs). bench/start-paint-compare.mjs
// sets the same phases beside a bare WebKitGTK window.
/** The start traces of `paintStarts` starts of `binary` after a first one, on one fresh profile. */
async function laterStarts(name, binary, args) {
  const profile = freshHome(name);
  const runs = [];
  try {
    for (let i = 0; i <= paintStarts; i++) runs.push(await startToFirstPaint(binary, args, profile));
  } finally {
    profile.remove();
  }
  return runs.slice(1);
}

async function paintPhases() {
  const later = await laterStarts("paint", hostBinary, []);
  const rows = phaseOrder
    .map((name) => ({ name, values: later.map((r) => r[name]).filter((v) => v !== undefined) }))
    .filter(({ values }) => values.length > 0);
  console.log(`start to first contentful paint, by phase (median of ${later.length} starts after a first one; ms after the spawn):`);
  for (const { name, values } of rows) console.log(`  ${median(values).toFixed(0).padStart(6)} ms  ${name}`);
  const paints = later.map((r) => r["first-contentful-paint"]);
  console.log(`start to first contentful paint, median of ${later.length}: ${median(paints).toFixed(0)} ms (each: ${paints.map((p) => p.toFixed(0)).join(", ")}; target ≤ 600 ms)`);
  if (!existsSync(bareBinary)) return;
  const dir = floorFolder("idle");
  let bare;
  try {
    bare = await laterStarts("paint-floor", bareBinary, ["--dist", dir, "--host-settings"]);
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
  const barePaints = bare.map((r) => r["first-contentful-paint"]);
  console.log(`floor: WebKitGTK alone (the host's settings) to the first paint of a one-line page, median of ${barePaints.length}: ${median(barePaints).toFixed(0)} ms (each: ${barePaints.map((p) => p.toFixed(0)).join(", ")})`);
}

function firstScreenBytes() {
  const dist = join(repo, "dist");
  const html = readFileSync(join(dist, "index.html"), "utf8");
  const names = [...html.matchAll(/(?:src|href)="\/assets\/([^"]+\.(?:js|css))"/g)].map((m) => m[1]);
  let total = 0;
  for (const name of names) {
    total += brotliCompressSync(readFileSync(join(dist, "assets", name)), { params: { [constants.BROTLI_PARAM_QUALITY]: 11 } }).length;
  }
  console.log(`main JS + CSS loaded before first paint, Brotli 11: ${total} B (${(total / 1000).toFixed(1)} KB; ${names.join(", ")}; target ≤ 25 KB)`);
}

async function snapshotCost() {
  const dir = mkdtempSync(join(tmpdir(), "vessamo-footprint-probe-"));
  const browser = await startProbeWindow(dir, "firefox-esr", "新标签页 — Mozilla Firefox");
  try {
    x("xdotool", "windowactivate", "--sync", browser.id);
    const out = execFileSync(join(buildDir, "vessamo-bench-snapshot"), { encoding: "utf8" });
    const line = out.split("\n").find((l) => l.startsWith("snapshot cost"));
    console.log(`sensing ${line} (target ≤ 50 us)`);
  } finally {
    await browser.stop();
    rmSync(dir, { recursive: true, force: true });
  }
}

function detector() {
  const bench = join(repo, "bench/posture-detector.bench.ts");
  if (!existsSync(bench)) {
    console.log("face detector per frame: n/a (bench/posture-detector.bench.ts is missing)");
    return;
  }
  try {
    const out = execFileSync("npx", ["vitest", "run", "--config", "vitest.bench.config.ts", bench], {
      cwd: repo,
      encoding: "utf8",
      stdio: ["ignore", "pipe", "pipe"],
    });
    const lines = out.split("\n").filter((l) => /ms|frame|backend/i.test(l) && !/Duration|Start at|✓/.test(l));
    console.log(["face detector per frame (bench/posture-detector.bench.ts, Chromium; target ≤ 150 ms):", ...lines.map((l) => `  ${l.trim()}`)].join("\n"));
  } catch (error) {
    console.log(`face detector per frame: n/a (its bench failed: ${String(error.message).split("\n")[0]})`);
  }
}

if (!wanted || wanted.has("paint")) await paintPhases();
if (!wanted || wanted.has("bundle")) firstScreenBytes();
if (!wanted || wanted.has("snapshot")) await snapshotCost();
if (!wanted || wanted.has("detector")) detector();
console.log(`footprint bench took ${((Date.now() - began) / 1000).toFixed(0)} s`);
