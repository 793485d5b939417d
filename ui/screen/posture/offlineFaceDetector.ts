// The offline face detector: a tiny face detection network whose weights ship
// with the npm package and are served from our own origin. This module is
// only ever imported dynamically, so it and the network runtime form a chunk
// of their own that loads when the user first switches the camera on.

import * as faceapi from "@vladmandic/face-api";
import manifest from "@vladmandic/face-api/model/tiny_face_detector_model-weights_manifest.json";
import weightsUrl from "@vladmandic/face-api/model/tiny_face_detector_model.bin?url";
import type { FrameDetector } from "./faceDetector";

/**
 * The network scales each frame to this square. 320 still finds a face that
 * covers less than the 3.5 % "too far" share of a 640×480 frame, at about half
 * the work of the package's default of 416.
 */
export const detectorInputSize = 320;
const minimumScore = 0.5;

// The package's types leave out the runtime's backend controls, which it does export.
const tf = faceapi.tf as typeof faceapi.tf & {
  setBackend(name: string): Promise<boolean>;
  ready(): Promise<void>;
  getBackend(): string;
};

let loading: Promise<FrameDetector> | null = null;

async function useFastestBackend(): Promise<void> {
  if (await tf.setBackend("webgl").catch(() => false)) return;
  if (!(await tf.setBackend("cpu"))) throw new Error("no network backend can run here");
}

async function load(fetchWeights: typeof fetch): Promise<FrameDetector> {
  await useFastestBackend();
  await tf.ready();
  const response = await fetchWeights(weightsUrl);
  if (!response.ok) throw new Error(`face model answered ${response.status}`);
  const specs = manifest.flatMap((group) => group.weights) as Parameters<typeof tf.io.decodeWeights>[1];
  const weights = tf.io.decodeWeights(await response.arrayBuffer(), specs);
  const network = new faceapi.TinyFaceDetector();
  network.loadFromWeightMap(weights);
  const options = new faceapi.TinyFaceDetectorOptions({ inputSize: detectorInputSize, scoreThreshold: minimumScore });
  return {
    async detect(frame) {
      const faces = await network.locateFaces(frame, options);
      return faces
        .slice()
        .sort((a, b) => b.score - a.score)
        .slice(0, 1)
        .map(({ box }) => ({ x: box.x, y: box.y, width: box.width, height: box.height }));
    },
  };
}

/**
 * Loads the network once per document; a failed load is forgotten so that
 * the next press of the button tries again.
 */
export function loadOfflineFaceDetector(fetchWeights: typeof fetch = (input, init) => fetch(input, init)): Promise<FrameDetector> {
  if (!loading) {
    loading = load(fetchWeights).catch((error: unknown) => {
      loading = null;
      throw error;
    });
  }
  return loading;
}
