// Chooses the face detector for the posture check: the browser's own
// `FaceDetector` where it exists and answers, otherwise the offline detector,
// whose code and model load from our own origin only when the user first
// switches the camera on.

import type { FaceBox } from "./postureStatus";

/** Finds faces in the current frame of a playing video. */
export interface FrameDetector {
  /** The faces found, best first, with boxes in the pixels of the camera frame. */
  detect(frame: HTMLVideoElement): Promise<FaceBox[]>;
}

/** Makes a detector, or answers null where none can run here. */
export type DetectorFactory = () => Promise<FrameDetector | null>;

interface DetectedFace {
  boundingBox: { x: number; y: number; width: number; height: number };
}

interface StandardFaceDetector {
  detect(image: CanvasImageSource): Promise<DetectedFace[]>;
}

type StandardFaceDetectorConstructor = new (options: { fastMode: boolean; maxDetectedFaces: number }) => StandardFaceDetector;

function toBox(face: DetectedFace): FaceBox {
  const { x, y, width, height } = face.boundingBox;
  return { x, y, width, height };
}

/**
 * The standard detector, if this browser has one that works. Some engines
 * define the constructor but reject every detection (no detection service),
 * so one detection on a small blank canvas decides.
 */
export async function standardFaceDetector(win: Window): Promise<FrameDetector | null> {
  const Detector = (win as unknown as { FaceDetector?: StandardFaceDetectorConstructor }).FaceDetector;
  if (typeof Detector !== "function") return null;
  try {
    const detector = new Detector({ fastMode: true, maxDetectedFaces: 1 });
    const probe = win.document.createElement("canvas");
    probe.width = 32;
    probe.height = 32;
    await detector.detect(probe);
    return { detect: async (frame) => (await detector.detect(frame)).map(toBox) };
  } catch {
    return null;
  }
}

/** The offline detector, loaded on first use as a chunk of its own. */
async function offlineFaceDetector(): Promise<FrameDetector | null> {
  try {
    const { loadOfflineFaceDetector } = await import("./offlineFaceDetector");
    return await loadOfflineFaceDetector();
  } catch {
    return null;
  }
}

export function chooseFaceDetector(
  win: Window,
  fallback: () => Promise<FrameDetector | null> = offlineFaceDetector,
): DetectorFactory {
  return async () => (await standardFaceDetector(win)) ?? (await fallback());
}
