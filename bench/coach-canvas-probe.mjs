// What 12 frames a second cost the host, by how the coach is drawn: today's SVG
// parts moved by style.transform, the same figure drawn on one canvas (Path2D each
// frame, or copied from pre-rendered frames), a 4x4 canvas changing colour (the
// floor of any visible change), and no coach motion at all (the countdown alone).
// Each variant replaces the coach in a host seeded playing, after it settles, and
// runs the same 4 s shoulder-roll loop. Prints figures; asserts nothing. Runs inside
// scripts/xsession-run.sh:
//
//   scripts/xsession-run.sh node bench/coach-canvas-probe.mjs
//
// PROBE_VARIANTS=svg,canvas,sprite,tiny,none  PROBE_ROUNDS=2  PROBE_SECONDS=20
// PROBE_PERF=1 records perf data and PROBE_SHOT=1 a screenshot per variant, into
// PROBE_OUT (a temporary folder by default).
import { mkdirSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { seedProfile, seeds } from "./hostStates.mjs";
import { processTree, readStat, ticksPerSecond } from "./processes.mjs";
import { makeProfile, sleep, startDriver } from "../tests/host/e2e/support.mjs";

const seconds = Number(process.env.PROBE_SECONDS ?? 20);
const rounds = Number(process.env.PROBE_ROUNDS ?? 2);
const out = process.env.PROBE_OUT ?? join(tmpdir(), "coach-canvas-probe");
if (process.env.PROBE_PERF || process.env.PROBE_SHOT) mkdirSync(out, { recursive: true });
const variants = (process.env.PROBE_VARIANTS ?? "svg,canvas,tiny,none").split(",");

function ticks(pids) {
  return pids.reduce((s, p) => s + (readStat(p)?.ticks ?? 0), 0);
}

// Runs in the page: replaces the coach's SVG with the variant and drives it at 12 frames/s.
function inject(variant) {
  const svg = document.querySelector("svg.coach");
  if (!svg) return "no coach";
  const box = svg.getBoundingClientRect();
  const frames = 48; // a 4 s loop at 12 frames/s
  const ease = (t) => 0.5 - 0.5 * Math.cos(2 * Math.PI * t);
  let frame = 0;
  const ink = "#132a27";
  const skin = "#f4b89c";
  let tick = () => {};
  if (variant === "svg") {
    const clone = svg.cloneNode(true);
    svg.replaceWith(clone);
    const left = clone.querySelector(".left-arm");
    const right = clone.querySelector(".right-arm");
    left.style.transformOrigin = "84px 101px";
    right.style.transformOrigin = "136px 101px";
    tick = () => {
      const e = ease((frame % frames) / frames);
      left.style.transform = `rotate(${(-18 * e).toFixed(3)}deg) translateY(${(-8 * e).toFixed(3)}px)`;
      right.style.transform = `rotate(${(18 * e).toFixed(3)}deg) translateY(${(-8 * e).toFixed(3)}px)`;
    };
  } else if (variant === "canvas" || variant === "sprite") {
    const canvas = document.createElement("canvas");
    canvas.className = "coach";
    const dpr = devicePixelRatio || 1;
    canvas.style.width = `${box.width}px`;
    canvas.style.height = `${box.height}px`;
    canvas.width = Math.round(box.width * dpr);
    canvas.height = Math.round(box.height * dpr);
    svg.replaceWith(canvas);
    const ctx = canvas.getContext("2d");
    const scale = (box.width * dpr) / 220;
    const p = (d) => new Path2D(d);
    const legs = [p("M94 168 C88 196 83 218 77 242"), p("M77 242 C68 244 62 244 56 241"), p("M126 168 C132 196 137 218 143 242"), p("M143 242 C152 244 158 244 164 241")];
    const torso = p("M78 88 C94 78 126 78 142 88 L134 166 C120 175 100 175 86 166 Z");
    const leftArm = p("M82 100 C60 116 54 140 58 165");
    const rightArm = p("M138 100 C160 116 166 140 162 165");
    const neck = p("M101 75 L119 75 L122 95 L98 95 Z");
    const hair = p("M84 46 C92 18 132 18 138 50 C126 38 106 38 84 46 Z");
    const smile = p("M100 68 C106 74 116 74 122 68");
    const gradient = ctx.createLinearGradient(78, 80, 142, 172);
    gradient.addColorStop(0, "#1fb6a6");
    gradient.addColorStop(1, "#ff6b57");
    const circle = (x, y, r, fill, stroke, width) => {
      ctx.beginPath();
      ctx.arc(x, y, r, 0, Math.PI * 2);
      ctx.fillStyle = fill;
      ctx.fill();
      if (stroke) {
        ctx.strokeStyle = stroke;
        ctx.lineWidth = width;
        ctx.stroke();
      }
    };
    const arm = (path, hx, angle, dy, ox) => {
      ctx.save();
      ctx.translate(ox, 101);
      ctx.rotate((angle * Math.PI) / 180);
      ctx.translate(0, dy);
      ctx.translate(-ox, -101);
      ctx.lineWidth = 13;
      ctx.strokeStyle = ink;
      ctx.stroke(path);
      circle(hx, 168, 7, skin, ink, 4);
      ctx.restore();
    };
    tick = () => {
      const e = ease((frame % frames) / frames);
      ctx.setTransform(1, 0, 0, 1, 0, 0);
      ctx.clearRect(0, 0, canvas.width, canvas.height);
      ctx.setTransform(scale, 0, 0, scale, 0, 0);
      ctx.lineCap = "round";
      ctx.lineJoin = "round";
      ctx.beginPath();
      ctx.ellipse(110, 252, 58, 10, 0, 0, Math.PI * 2);
      ctx.fillStyle = "#242d2b29";
      ctx.fill();
      ctx.lineWidth = 13;
      ctx.strokeStyle = ink;
      for (const l of legs) ctx.stroke(l);
      ctx.fillStyle = gradient;
      ctx.fill(torso);
      ctx.lineWidth = 5;
      ctx.stroke(torso);
      arm(leftArm, 58, -18 * e, -8 * e, 84);
      arm(rightArm, 162, 18 * e, -8 * e, 136);
      ctx.fillStyle = skin;
      ctx.fill(neck);
      ctx.lineWidth = 5;
      ctx.stroke(neck);
      circle(110, 54, 30, skin, ink, 5);
      ctx.fillStyle = "#263331";
      ctx.fill(hair);
      circle(99, 55, 3, ink);
      circle(121, 55, 3, ink);
      ctx.lineWidth = 4;
      ctx.stroke(smile);
    };
    if (variant === "sprite") {
      const sheet = document.createElement("canvas");
      sheet.width = canvas.width;
      sheet.height = canvas.height * frames;
      const drawFrame = tick;
      const real = ctx;
      // Render each frame into the live canvas, then copy it into the sheet.
      const sctx = sheet.getContext("2d");
      for (let f = 0; f < frames; f++) {
        frame = f;
        drawFrame();
        sctx.drawImage(canvas, 0, f * canvas.height);
      }
      frame = 0;
      tick = () => {
        real.setTransform(1, 0, 0, 1, 0, 0);
        real.clearRect(0, 0, canvas.width, canvas.height);
        real.drawImage(sheet, 0, (frame % frames) * canvas.height, canvas.width, canvas.height, 0, 0, canvas.width, canvas.height);
      };
    }
  } else if (variant === "tiny") {
    const canvas = document.createElement("canvas");
    canvas.width = 4;
    canvas.height = 4;
    canvas.style.width = "4px";
    canvas.style.height = "4px";
    svg.replaceWith(canvas);
    const ctx = canvas.getContext("2d");
    tick = () => {
      ctx.fillStyle = frame % 2 ? "#132a27" : "#f4b89c";
      ctx.fillRect(0, 0, 4, 4);
    };
  } else {
    svg.replaceWith(svg.cloneNode(true));
  }
  tick();
  setInterval(() => {
    frame += 1;
    tick();
  }, 1000 / 12);
  return `${variant} ${box.width}x${box.height} dpr ${devicePixelRatio}`;
}

const results = {};
for (let round = 0; round < rounds; round++) {
  for (const variant of variants) {
    const profile = makeProfile(`probe-${variant}`);
    await seedProfile(profile, seeds.animating);
    const driver = await startDriver(profile);
    try {
      const session = await driver.newSession();
      await session.waitForText("提醒强度");
      const pid = await session.hostPid();
      await sleep(8000);
      const said = await session.execute(inject, variant);
      await sleep(2000);
      const pids = processTree(pid);
      const t0 = ticks(pids);
      const w0 = performance.now();
      let perf = null;
      if (process.env.PROBE_PERF) {
        const { spawn } = await import("node:child_process");
        perf = spawn("perf", ["record", "-q", "-F", "499", "-g", "-o", join(out, `perf-${variant}-${round}.data`), "-p", pids.join(",")], { stdio: "ignore" });
      }
      await sleep(seconds * 1000);
      if (perf) {
        perf.kill("SIGINT");
        await new Promise((r) => perf.on("exit", r));
      }
      const wall = (performance.now() - w0) / 1000;
      const percent = ((ticks(pids) - t0) / ticksPerSecond / wall) * 100;
      (results[variant] ??= []).push(percent);
      console.log(`round ${round + 1} ${said}: ${percent.toFixed(2)} % of a core over ${wall.toFixed(1)} s`);
      if (process.env.PROBE_SHOT) {
        const { execFileSync } = await import("node:child_process");
        execFileSync("import", ["-window", "root", join(out, `${variant}-${round}.png`)]);
      }
      await session.quit();
    } finally {
      await driver.stop();
      profile.remove();
    }
  }
}
for (const [v, list] of Object.entries(results)) console.log(`${v}: ${list.map((x) => x.toFixed(2)).join(", ")}`);
