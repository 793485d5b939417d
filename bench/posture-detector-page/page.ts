// The page that bench/posture-detector.bench.ts drives in Chromium: it opens
// the (fake) camera and times the same detectors the posture camera uses.
import { standardFaceDetector } from "../../ui/screen/posture/faceDetector";
import { createOfflineFaceDetector, type NetworkBackend, type OfflineFaceDetector } from "../../ui/screen/posture/offlineFaceDetector";
import type { FaceBox } from "../../ui/screen/posture/postureStatus";
import samplePhotoUrl from "@vladmandic/face-api/demo/sample6.jpg?url";

export interface DetectorTiming {
  backend: string;
  inputSize: number;
  loadMs: number;
  firstMs: number;
  framesMs: number[];
  box: { x: number; y: number; width: number; height: number } | null;
  tensorsBefore: number;
  tensorsAfter: number;
}

async function openCamera(): Promise<HTMLVideoElement> {
  const video = document.createElement("video");
  video.muted = true;
  video.playsInline = true;
  video.srcObject = await navigator.mediaDevices.getUserMedia({ audio: false, video: { width: { ideal: 640 }, height: { ideal: 480 } } });
  await video.play();
  return video;
}

let prepared: { video: HTMLVideoElement; detector: OfflineFaceDetector; inputSize: number; loadMs: number; firstMs: number } | null = null;

/** Opens the camera, loads the detector on one backend and runs the first two frames (the first compiles). */
async function prepareDetector(backend: NetworkBackend, inputSize: number): Promise<void> {
  const video = await openCamera();
  const loadStart = performance.now();
  const detector = await createOfflineFaceDetector({ backends: [backend], inputSize });
  const loadMs = performance.now() - loadStart;
  const firstStart = performance.now();
  await detector.detect(video);
  const firstMs = performance.now() - firstStart;
  await detector.detect(video);
  prepared = { video, detector, inputSize, loadMs, firstMs };
}

/** Times `frames` frames on the prepared detector, then closes the camera. */
async function timeFrames(frames: number): Promise<DetectorTiming> {
  if (!prepared) throw new Error("no detector prepared");
  const { video, detector, inputSize, loadMs, firstMs } = prepared;
  prepared = null;
  const framesMs: number[] = [];
  const tensorsBefore = detector.tensorsHeld();
  let faces: FaceBox[] = [];
  for (let i = 0; i < frames; i += 1) {
    const start = performance.now();
    faces = await detector.detect(video);
    framesMs.push(performance.now() - start);
  }
  for (const track of (video.srcObject as MediaStream).getTracks()) track.stop();
  return { backend: detector.backend, inputSize, loadMs, firstMs, framesMs, box: faces[0] ?? null, tensorsBefore, tensorsAfter: detector.tensorsHeld() };
}

/** A still picture as the camera tests show it: a wall, and the face where the scene puts it. */
export interface StillScene {
  name: string;
  face: FaceBox | null;
}

export interface StillDrawing {
  crop: FaceBox;
  wall: string;
  width: number;
  height: number;
}

async function drawScenes(scenes: StillScene[], drawing: StillDrawing): Promise<HTMLCanvasElement[]> {
  const photo = await createImageBitmap(await (await fetch(samplePhotoUrl)).blob());
  return scenes.map((scene) => {
    const canvas = document.createElement("canvas");
    canvas.width = drawing.width;
    canvas.height = drawing.height;
    const context = canvas.getContext("2d")!;
    context.fillStyle = drawing.wall;
    context.fillRect(0, 0, drawing.width, drawing.height);
    if (scene.face) {
      const { x, y, width, height } = scene.face;
      const { crop } = drawing;
      context.drawImage(photo, crop.x, crop.y, crop.width, crop.height, x, y, width, height);
    }
    return canvas;
  });
}

/** The box each backend finds in each still picture (null: no face), one row per backend. */
async function detectStills(backends: NetworkBackend[], inputSize: number, scenes: StillScene[], drawing: StillDrawing) {
  const canvases = await drawScenes(scenes, drawing);
  const rows: { backend: string; boxes: (FaceBox | null)[] }[] = [];
  for (const backend of backends) {
    const detector = await createOfflineFaceDetector({ backends: [backend], inputSize });
    const boxes: (FaceBox | null)[] = [];
    for (const canvas of canvases) boxes.push((await detector.detect(canvas))[0] ?? null);
    rows.push({ backend: detector.backend, boxes });
  }
  return rows;
}

/** What draws WebGL here: a software renderer on machines without a graphics stack. */
function webglRenderer(): string {
  const gl = document.createElement("canvas").getContext("webgl");
  if (!gl) return "none";
  const info = gl.getExtension("WEBGL_debug_renderer_info");
  return String(gl.getParameter(info ? info.UNMASKED_RENDERER_WEBGL : gl.RENDERER));
}

const bench = {
  webglRenderer,
  standardDetectorWorks: async () => (await standardFaceDetector(window)) !== null,
  prepareDetector,
  timeFrames,
  detectStills,
  frameSize: async () => {
    const video = await openCamera();
    const size = [video.videoWidth, video.videoHeight];
    for (const track of (video.srcObject as MediaStream).getTracks()) track.stop();
    return size;
  },
};

(window as unknown as { postureBench: typeof bench }).postureBench = bench;
