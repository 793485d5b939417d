// Prints the offline face detector's time per camera frame in Chromium, for
// each network backend the posture camera may use (WebAssembly first, then
// WebGL, then the CPU), with the detector's settings as the camera uses them:
// wall time, and the CPU time Chromium's processes spent per frame, which a
// machine busy with other work stretches less. Then the boxes each backend
// finds in the camera tests' stills, and how far they differ.
// Chromium's fake camera plays a 640×480 picture of a face in the middle
// (tests/e2e/posture/). The page is served from loopback and every request to
// anything else is refused, so the figures include no download from outside.
import { mkdtempSync, rmSync } from "node:fs";
import { cpus, loadavg, tmpdir } from "node:os";
import { join, resolve } from "node:path";
import { chromium } from "playwright-core";
import { build, preview } from "vite";
import { it } from "vitest";
import { chromiumArgs, chromiumExecutable } from "../tests/e2e/support/chromium";
import { cameraScenes, faceCrop, frameHeight, frameWidth, wall, writeCameraFiles } from "../tests/e2e/posture/cameraFrames";
import { defaultDetectorOptions } from "../ui/screen/posture/offlineDetectorSettings";
import { treeCpuMs } from "./processes.mjs";
import type { DetectorTiming, StillDrawing, StillScene } from "./posture-detector-page/page";
import type { FaceBox } from "../ui/screen/posture/postureStatus";

const executablePath = chromiumExecutable;
const framesPerBackend = Number(process.env.VESSAMO_POSTURE_BENCH_FRAMES ?? 12);

const quantile = (sorted: number[], q: number) => sorted[Math.min(sorted.length - 1, Math.floor(q * sorted.length))]!;
const ms = (value: number) => `${value.toFixed(0)} ms`;

it("posture detector time per frame", async () => {
  const cameraFiles = await writeCameraFiles(chromium, executablePath, join("test-results", "posture-camera"));
  const outDir = mkdtempSync(join(tmpdir(), "vessamo-posture-detector-"));
  const root = resolve("bench/posture-detector-page");
  await build({ root, configFile: false, logLevel: "silent", build: { outDir, emptyOutDir: true, target: "es2022" } });
  const server = await preview({ root, configFile: false, logLevel: "silent", build: { outDir }, preview: { host: "127.0.0.1", port: 0 } });
  const browser = await chromium.launch({
    executablePath,
    args: [
      "--headless",
      ...chromiumArgs,
      "--use-fake-device-for-media-stream",
      "--use-fake-ui-for-media-stream",
      `--use-file-for-fake-video-capture=${cameraFiles.centre}`,
    ],
  });
  try {
    const page = await browser.newPage();
    const outside: string[] = [];
    await page.route(
      (url) => !["127.0.0.1", "localhost"].includes(url.hostname),
      (route) => {
        outside.push(route.request().url());
        return route.abort();
      },
    );
    const wasmFiles: string[] = [];
    page.on("request", (request) => {
      if (request.url().endsWith(".wasm")) wasmFiles.push(new URL(request.url()).pathname);
    });
    await page.goto(server.resolvedUrls!.local[0]!);
    await page.waitForFunction(() => "postureBench" in window);
    type Bench = {
      webglRenderer(): string;
      standardDetectorWorks(): Promise<boolean>;
      frameSize(): Promise<number[]>;
      prepareDetector(backend: string, inputSize: number): Promise<void>;
      timeFrames(frames: number): Promise<DetectorTiming>;
      detectStills(backends: string[], inputSize: number, scenes: StillScene[], drawing: StillDrawing): Promise<{ backend: string; boxes: (FaceBox | null)[] }[]>;
    };
    const standard = await page.evaluate(() => (window as unknown as { postureBench: Bench }).postureBench.standardDetectorWorks());
    const frame = await page.evaluate(() => (window as unknown as { postureBench: Bench }).postureBench.frameSize());
    const renderer = await page.evaluate(() => (window as unknown as { postureBench: Bench }).postureBench.webglRenderer());
    const lines = [
      `posture detector in Chromium ${browser.version()} (${frame.join("×")} camera frames, ${framesPerBackend} frames per backend after one warm-up):`,
      `  machine: ${cpus().length} cores, load average ${loadavg().map((v) => v.toFixed(1)).join(" ")} at start; WebGL renderer: ${renderer}`,
      `  standard FaceDetector: ${standard ? "works here (the camera uses it)" : "missing or not working here (the camera uses the offline detector)"}`,
    ];
    for (const backend of defaultDetectorOptions.backends) {
      let cpuMs = 0;
      const timing = await page
        .evaluate(([name, size]) => (window as unknown as { postureBench: Bench }).postureBench.prepareDetector(name, size), [backend, defaultDetectorOptions.inputSize] as [string, number])
        .then(async () => {
          // Chromium runs as a child of this process, which waits meanwhile.
          const before = treeCpuMs(process.pid);
          const result = await page.evaluate((count) => (window as unknown as { postureBench: Bench }).postureBench.timeFrames(count), framesPerBackend);
          cpuMs = treeCpuMs(process.pid) - before;
          return result;
        })
        .catch((error: Error) => error);
      if (timing instanceof Error) {
        lines.push(`  offline ${backend}: cannot run here (${timing.message.split("\n")[0]})`);
        continue;
      }
      const sorted = [...timing.framesMs].sort((a, b) => a - b);
      const mean = sorted.reduce((sum, value) => sum + value, 0) / sorted.length;
      const box = timing.box ? `face box ${[timing.box.x, timing.box.y, timing.box.width, timing.box.height].map((v) => v.toFixed(0)).join(",")}` : "no face found";
      lines.push(
        `  offline ${timing.backend}, input ${timing.inputSize}: load ${ms(timing.loadMs)}, first frame ${ms(timing.firstMs)}, ` +
          `per frame median ${ms(quantile(sorted, 0.5))}, mean ${ms(mean)}, p90 ${ms(quantile(sorted, 0.9))}, min ${ms(sorted[0]!)}; ` +
          `CPU of Chromium's processes ${ms(cpuMs / framesPerBackend)} per frame (${box}; tensors held ${timing.tensorsBefore} before the frames, ${timing.tensorsAfter} after)`,
      );
    }
    lines.push(`  WebAssembly binaries fetched: ${wasmFiles.length ? wasmFiles.join(", ") : "none"}`);

    // The same stills through every backend: the boxes must agree, whichever runs.
    const scenes: StillScene[] = Object.entries(cameraScenes).map(([name, scene]) => ({ name, face: scene.face }));
    const drawing: StillDrawing = { crop: faceCrop, wall, width: frameWidth, height: frameHeight };
    const rows = await page.evaluate(
      ([backends, size, stills, draw]) => (window as unknown as { postureBench: Bench }).postureBench.detectStills(backends, size, stills, draw),
      [defaultDetectorOptions.backends, defaultDetectorOptions.inputSize, scenes, drawing] as [string[], number, StillScene[], StillDrawing],
    );
    const boxText = (box: FaceBox | null) => (box ? [box.x, box.y, box.width, box.height].map((v) => v.toFixed(1)).join(",") : "no face");
    lines.push(`  the same stills through each backend (face box x,y,width,height in frame pixels):`);
    for (const row of rows) lines.push(`    ${row.backend.padEnd(6)} ${scenes.map((scene, i) => `${scene.name}: ${boxText(row.boxes[i]!)}`).join("; ")}`);
    const reference = rows[0]!;
    for (const row of rows.slice(1)) {
      let largest = 0;
      let mismatch = 0;
      row.boxes.forEach((box, i) => {
        const other = reference.boxes[i]!;
        if (!box || !other) {
          if (box !== other) mismatch += 1;
          return;
        }
        largest = Math.max(largest, Math.abs(box.x - other.x), Math.abs(box.y - other.y), Math.abs(box.width - other.width), Math.abs(box.height - other.height));
      });
      lines.push(`    largest difference ${row.backend} against ${reference.backend}: ${largest.toFixed(4)} px${mismatch ? `, ${mismatch} still(s) where only one found a face` : ""}`);
    }
    lines.push(`  requests to anything but loopback: ${outside.length}`);
    console.log(lines.join("\n"));
  } finally {
    await browser.close();
    await new Promise<void>((done) => server.httpServer.close(() => done()));
    rmSync(outDir, { recursive: true, force: true });
  }
});
