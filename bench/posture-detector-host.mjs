// Prints the offline face detector's time per frame inside the real Linux host
// (WebKitGTK), as the posture card loads it: the host's own embedded chunk and
// WebAssembly files, from its own origin. The host has no camera here, so each
// frame is a still 640×480 picture of a face in the middle, drawn on a canvas
// the way the camera tests draw it (tests/e2e/posture/). Measured twice in one
// host: as shipped (WebAssembly), and with WebAssembly hidden from the page,
// which makes the detector fall back to WebGL and then the CPU. Wall time per
// frame, and the CPU time the host's processes spent per frame, which a machine
// busy with other work stretches less. Asserts nothing.
// Runs inside the private desktop session: scripts/xsession-run.sh node bench/posture-detector-host.mjs
import { readdirSync, readFileSync } from "node:fs";
import { cpus, loadavg } from "node:os";
import { join } from "node:path";

import { makeProfile, repo, startDriver } from "../tests/host/e2e/support.mjs";
import { treeCpuMs } from "./processes.mjs";

const frames = Number(process.env.VESSAMO_POSTURE_BENCH_FRAMES ?? 12);
// The centre scene of the camera tests (tests/e2e/posture/cameraFrames.ts).
const still = {
  crop: { x: 620, y: 290, width: 300, height: 360 },
  face: { x: 220, y: 90, width: 200, height: 240 },
  wall: "#9aa5a2",
  width: 640,
  height: 480,
};

const assets = readdirSync(join(repo, "dist/assets"));
const chunk = assets.find((name) => /^offlineFaceDetector-.*\.js$/.test(name));
const simd = assets.find((name) => /^tfjs-backend-wasm-simd-.*\.wasm$/.test(name));
if (!chunk || !simd) throw new Error("dist/assets holds no detector chunk or WebAssembly file: build the interface and the host first");
const photo = readFileSync(join(repo, "node_modules/@vladmandic/face-api/demo/sample6.jpg")).toString("base64");

/** Runs in the host's page: loads the detector as the posture card does and runs it on the still once. */
async function prepareInPage(chunkPath, photoBase64, scene, hideWasm) {
  if (hideWasm) Object.defineProperty(window, "WebAssembly", { value: undefined, configurable: true });
  const bytes = Uint8Array.from(atob(photoBase64), (c) => c.charCodeAt(0));
  const picture = await createImageBitmap(new Blob([bytes], { type: "image/jpeg" }));
  const canvas = document.createElement("canvas");
  canvas.width = scene.width;
  canvas.height = scene.height;
  const context = canvas.getContext("2d");
  context.fillStyle = scene.wall;
  context.fillRect(0, 0, scene.width, scene.height);
  const { crop, face } = scene;
  context.drawImage(picture, crop.x, crop.y, crop.width, crop.height, face.x, face.y, face.width, face.height);

  const loadStart = performance.now();
  const { loadOfflineFaceDetector } = await import(chunkPath);
  const detector = await loadOfflineFaceDetector();
  const loadMs = performance.now() - loadStart;
  const firstStart = performance.now();
  await detector.detect(canvas);
  const firstMs = performance.now() - firstStart;
  window.postureBench = { detector, canvas };
  return { backend: detector.backend, loadMs, firstMs };
}

/** Runs in the host's page after prepareInPage: times `count` frames. */
async function framesInPage(count) {
  const { detector, canvas } = window.postureBench;
  const framesMs = [];
  let faces = [];
  for (let i = 0; i < count; i += 1) {
    const start = performance.now();
    faces = await detector.detect(canvas);
    framesMs.push(performance.now() - start);
  }
  return { framesMs, box: faces[0] ?? null };
}

/** How the host answers for the WebAssembly file: its status and Content-Type. */
async function wasmAnswer(path) {
  const response = await fetch(path);
  const body = await response.arrayBuffer();
  return { status: response.status, type: response.headers.get("content-type"), bytes: body.byteLength, streams: typeof WebAssembly.compileStreaming === "function" };
}

const ms = (value) => `${value.toFixed(0)} ms`;
const quantile = (sorted, q) => sorted[Math.min(sorted.length - 1, Math.floor(q * sorted.length))];

const profile = makeProfile("posture-detector-bench");
const driver = await startDriver(profile);
let session;
try {
  session = await driver.newSession();
  // The fallback's first frame alone can take longer than WebDriver's 30 s default.
  await session.cmd("POST", "/timeouts", { script: 900_000 });
  const lines = [
    `posture detector in the Linux host (WebKitGTK, ${still.width}×${still.height} still frames, ${frames} frames after the first):`,
    `  machine: ${cpus().length} cores, load average ${loadavg().map((v) => v.toFixed(1)).join(" ")} at start`,
  ];
  const answer = await session.executeAsync(wasmAnswer, `/assets/${simd}`);
  lines.push(
    answer.ok
      ? `  /assets/${simd}: status ${answer.value.status}, ${answer.value.bytes} bytes, Content-Type ${answer.value.type}${answer.value.streams ? "" : " (no streaming compile here)"}`
      : `  /assets/${simd}: ${answer.error}`,
  );
  const hostPid = await session.hostPid();
  for (const hideWasm of [false, true]) {
    // A fresh document each time: the detector is loaded once per document.
    await session.reload();
    const label = hideWasm ? "WebAssembly hidden (fallback)" : "as shipped";
    const prepared = await session.executeAsync(prepareInPage, `/assets/${chunk}`, photo, still, hideWasm);
    const cpuBefore = treeCpuMs(hostPid);
    const run = prepared.ok ? await session.executeAsync(framesInPage, frames) : prepared;
    const cpuMs = treeCpuMs(hostPid) - cpuBefore;
    if (!run.ok) {
      lines.push(`  ${label}: cannot run here (${run.error.split("\n")[0]})`);
      continue;
    }
    const { backend, loadMs, firstMs } = prepared.value;
    const { framesMs, box } = run.value;
    const sorted = [...framesMs].sort((a, b) => a - b);
    const mean = sorted.reduce((sum, value) => sum + value, 0) / sorted.length;
    const found = box ? `face box ${[box.x, box.y, box.width, box.height].map((v) => v.toFixed(0)).join(",")}` : "no face found";
    lines.push(
      `  ${label}, backend ${backend}: load ${ms(loadMs)}, first frame ${ms(firstMs)}, per frame median ${ms(quantile(sorted, 0.5))}, ` +
        `mean ${ms(mean)}, p90 ${ms(quantile(sorted, 0.9))}, min ${ms(sorted[0])}; ` +
        `CPU of the host's processes ${ms(cpuMs / frames)} per frame (${found})`,
    );
  }
  console.log(lines.join("\n"));
} finally {
  await session?.quit();
  await driver.stop();
  profile.remove();
}
