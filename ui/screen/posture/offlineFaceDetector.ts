// The offline face detector: a tiny face detection network whose weights ship
// with the npm package and are served from our own origin. This module is
// only ever imported dynamically, so it and the network runtime form a chunk
// of their own that loads when the user first switches the camera on.

import * as faceapi from "@vladmandic/face-api";
import manifest from "@vladmandic/face-api/model/tiny_face_detector_model-weights_manifest.json";
import weightsUrl from "@vladmandic/face-api/model/tiny_face_detector_model.bin?url";
// The WebAssembly runtime's binaries, of the same release as the runtime the
// detector package bundles; emitted as files of our own build, never fetched
// from anywhere else.
import wasmSimdUrl from "@tensorflow/tfjs-backend-wasm/dist/tfjs-backend-wasm-simd.wasm?url";
import wasmPlainUrl from "@tensorflow/tfjs-backend-wasm/dist/tfjs-backend-wasm.wasm?url";
import type { FrameDetector } from "./faceDetector";
import type { FaceBox } from "./postureStatus";
import { defaultDetectorOptions, type NetworkBackend } from "./offlineDetectorSettings";

export type { NetworkBackend } from "./offlineDetectorSettings";

// The package's types leave out the runtime's backend controls, which it does export.
const tf = faceapi.tf as typeof faceapi.tf & {
  setBackend(name: string): Promise<boolean>;
  ready(): Promise<void>;
  getBackend(): string;
  memory(): { numTensors: number; numBytes: number };
  setWasmPaths(paths: Record<string, string>, usePlatformFetch?: boolean): void;
  env(): { set(flag: string, value: boolean): void };
};

let wasmPathsSet = false;

/**
 * Points the WebAssembly runtime at our own copies of its binaries; left
 * alone, it would look for them beside the page. Threads stay off: they need
 * a cross-origin isolated page, which ours is not, and a worker made from a
 * blob: address.
 */
function prepareWasm(): void {
  if (wasmPathsSet) return;
  tf.env().set("WASM_HAS_MULTITHREAD_SUPPORT", false);
  tf.setWasmPaths({
    "tfjs-backend-wasm.wasm": wasmPlainUrl,
    "tfjs-backend-wasm-simd.wasm": wasmSimdUrl,
    // The map must name all three; with threads off this one is never asked for.
    "tfjs-backend-wasm-threaded-simd.wasm": wasmSimdUrl,
  });
  wasmPathsSet = true;
}

export interface OfflineDetectorOptions {
  /** Backends to try in order; the first that starts is used. */
  backends?: NetworkBackend[];
  /** The square the network scales each frame to (a multiple of 32). */
  inputSize?: number;
  fetchWeights?: typeof fetch;
}

const minimumScore = 0.5;

export interface OfflineFaceDetector extends FrameDetector {
  /** Also a still picture on a canvas, which is how the benchmarks compare the backends. */
  detect(frame: HTMLVideoElement | HTMLCanvasElement): Promise<FaceBox[]>;
  backend: string;
  inputSize: number;
  /** Tensors the network runtime holds now: steady while the camera runs, or frames leak. */
  tensorsHeld(): number;
}

async function useBackend(backends: NetworkBackend[]): Promise<string> {
  for (const backend of backends) {
    if (backend === "wasm") {
      if (typeof WebAssembly !== "object") continue;
      prepareWasm();
    }
    if (await tf.setBackend(backend).catch(() => false)) {
      await tf.ready();
      return backend;
    }
  }
  throw new Error("no network backend can run here");
}

export async function createOfflineFaceDetector(options: OfflineDetectorOptions = {}): Promise<OfflineFaceDetector> {
  const inputSize = options.inputSize ?? defaultDetectorOptions.inputSize;
  const backend = await useBackend(options.backends ?? defaultDetectorOptions.backends);
  const fetchWeights = options.fetchWeights ?? ((input, init) => fetch(input, init));
  const response = await fetchWeights(weightsUrl);
  if (!response.ok) throw new Error(`face model answered ${response.status}`);
  const specs = manifest.flatMap((group) => group.weights) as Parameters<typeof tf.io.decodeWeights>[1];
  const network = new faceapi.TinyFaceDetector();
  network.loadFromWeightMap(tf.io.decodeWeights(await response.arrayBuffer(), specs));
  const detectorOptions = new faceapi.TinyFaceDetectorOptions({ inputSize, scoreThreshold: minimumScore });
  return {
    backend,
    inputSize,
    tensorsHeld: () => tf.memory().numTensors,
    async detect(frame) {
      const faces = await network.locateFaces(frame, detectorOptions);
      const best = faces.reduce<(typeof faces)[number] | null>((top, face) => (!top || face.score > top.score ? face : top), null);
      return best ? [{ x: best.box.x, y: best.box.y, width: best.box.width, height: best.box.height }] : [];
    },
  };
}

let loading: Promise<FrameDetector> | null = null;

/**
 * The detector the camera uses, loaded once per document; a failed load is
 * forgotten so that the next press of the button tries again.
 */
export function loadOfflineFaceDetector(): Promise<FrameDetector> {
  if (!loading) {
    loading = createOfflineFaceDetector().catch((error: unknown) => {
      loading = null;
      throw error;
    });
  }
  return loading;
}
