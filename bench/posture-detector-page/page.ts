// The page that bench/posture-detector.bench.ts drives in Chromium: it opens
// the (fake) camera and times the same detectors the posture camera uses.
import { standardFaceDetector } from "../../ui/screen/posture/faceDetector";
import { createOfflineFaceDetector, type NetworkBackend } from "../../ui/screen/posture/offlineFaceDetector";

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

async function timeDetector(backend: NetworkBackend, inputSize: number, frames: number): Promise<DetectorTiming> {
  const video = await openCamera();
  const loadStart = performance.now();
  const detector = await createOfflineFaceDetector({ backends: [backend], inputSize });
  const loadMs = performance.now() - loadStart;
  const firstStart = performance.now();
  await detector.detect(video);
  const firstMs = performance.now() - firstStart;
  const framesMs: number[] = [];
  let faces = await detector.detect(video);
  const tensorsBefore = detector.tensorsHeld();
  for (let i = 0; i < frames; i += 1) {
    const start = performance.now();
    faces = await detector.detect(video);
    framesMs.push(performance.now() - start);
  }
  for (const track of (video.srcObject as MediaStream).getTracks()) track.stop();
  return { backend: detector.backend, inputSize, loadMs, firstMs, framesMs, box: faces[0] ?? null, tensorsBefore, tensorsAfter: detector.tensorsHeld() };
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
  timeDetector,
  frameSize: async () => {
    const video = await openCamera();
    const size = [video.videoWidth, video.videoHeight];
    for (const track of (video.srcObject as MediaStream).getTracks()) track.stop();
    return size;
  },
};

(window as unknown as { postureBench: typeof bench }).postureBench = bench;
