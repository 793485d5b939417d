// The posture camera: opens the user-facing camera on request, shows it in the
// card's preview, and every 2.5 s asks the local face detector where the face
// sits. Frames never leave the detector; only the status is shown.

import { chooseFaceDetector, type DetectorFactory, type FrameDetector } from "./faceDetector";
import { classifyFacePosition, postureSnapshot, type FaceBox, type PostureSnapshot, type PostureStatus } from "./postureStatus";

export type { PostureSnapshot, PostureStatus } from "./postureStatus";

export interface PostureCamera {
  start(): Promise<void>;
  /** Releases the camera; also called when the dashboard goes away and before local data is cleared. */
  stop(): void;
  getSnapshot(): PostureSnapshot;
  subscribe(listener: () => void): () => void;
  /** The card's video element, or null when the card goes away. */
  attachPreview(video: HTMLVideoElement | null): void;
}

export interface PostureTimers {
  setInterval(callback: () => void, ms: number): unknown;
  clearInterval(handle: unknown): void;
}

export interface PostureCameraDeps {
  /** Where cameras are opened; missing where the environment has no camera interface. */
  mediaDevices?: Pick<MediaDevices, "getUserMedia"> | null;
  timers?: PostureTimers;
  createDetector?: DetectorFactory;
}

export const detectionIntervalMs = 2500;

const cameraRequest: MediaStreamConstraints = {
  audio: false,
  video: { facingMode: "user", width: { ideal: 640 }, height: { ideal: 480 } },
};

function browserDeps(): Required<PostureCameraDeps> {
  const win = typeof window === "undefined" ? undefined : window;
  return {
    mediaDevices: win?.navigator.mediaDevices ?? null,
    timers: {
      setInterval: (callback, ms) => setInterval(callback, ms),
      clearInterval: (handle) => clearInterval(handle as ReturnType<typeof setInterval>),
    },
    createDetector: win ? chooseFaceDetector(win) : async () => null,
  };
}

function releaseStream(stream: MediaStream): void {
  for (const track of stream.getTracks()) track.stop();
}

export function createPostureCamera(deps: PostureCameraDeps = {}): PostureCamera {
  const defaults = browserDeps();
  const mediaDevices = deps.mediaDevices !== undefined ? deps.mediaDevices : defaults.mediaDevices;
  const timers = deps.timers ?? defaults.timers;
  const createDetector = deps.createDetector ?? defaults.createDetector;

  let snapshot = postureSnapshot("disabled", false);
  const listeners = new Set<() => void>();
  let stream: MediaStream | null = null;
  let detector: FrameDetector | null = null;
  let preview: HTMLVideoElement | null = null;
  let ticker: unknown = null;
  // Every start and stop opens a new session; answers carry the session they
  // were asked in and are dropped once it is over.
  let session = 0;
  let starting: { session: number; done: Promise<void> } | null = null;

  function show(status: PostureStatus, enabled: boolean): void {
    if (snapshot.status === status && snapshot.enabled === enabled) return;
    snapshot = postureSnapshot(status, enabled);
    for (const listener of [...listeners]) listener();
  }

  function detachPreview(): void {
    if (preview && preview.srcObject) preview.srcObject = null;
  }

  async function playPreview(video: HTMLVideoElement, source: MediaStream): Promise<void> {
    video.muted = true;
    video.playsInline = true;
    if (video.srcObject !== source) video.srcObject = source;
    await video.play();
  }

  function tick(): void {
    const asked = session;
    const video = preview;
    const current = detector;
    if (!current || !video || !video.videoWidth || !video.videoHeight) return;
    const width = video.videoWidth;
    const height = video.videoHeight;
    let answer: Promise<FaceBox[]>;
    try {
      answer = current.detect(video);
    } catch (error) {
      answer = Promise.reject(error);
    }
    answer.then(
        (faces) => {
          if (asked !== session) return;
          const face = faces[0];
          show(face ? classifyFacePosition(face, width, height) : "no_face", true);
        },
        () => {
          if (asked === session) show("error", true);
        },
      );
  }

  function stop(): void {
    session += 1;
    starting = null;
    if (ticker !== null) timers.clearInterval(ticker);
    ticker = null;
    if (stream) releaseStream(stream);
    stream = null;
    detector = null;
    detachPreview();
    show("disabled", false);
  }

  async function open(asked: number): Promise<void> {
    if (typeof mediaDevices?.getUserMedia !== "function") {
      show("unsupported", false);
      return;
    }
    show("requesting", false);
    // The detector is settled before the camera is asked for, so that where
    // none can run the user is never asked for a permission in vain.
    const made = await createDetector().catch(() => null);
    if (asked !== session) return;
    if (!made) {
      show("unsupported", false);
      return;
    }
    let opened: MediaStream;
    try {
      opened = await mediaDevices.getUserMedia(cameraRequest);
    } catch {
      if (asked === session) show("error", false);
      return;
    }
    if (asked !== session) {
      releaseStream(opened);
      return;
    }
    stream = opened;
    detector = made;
    const target = preview;
    try {
      if (target) await playPreview(target, opened);
    } catch {
      if (asked !== session) return;
      // A preview swapped for another meanwhile is played by attachPreview.
      if (preview === target) {
        stop();
        show("error", false);
        return;
      }
    }
    if (asked !== session) return;
    ticker = timers.setInterval(tick, detectionIntervalMs);
    show("active", true);
  }

  return {
    start() {
      if (snapshot.enabled) return Promise.resolve();
      // A second press while the first is still opening joins it.
      if (starting && starting.session === session) return starting.done;
      session += 1;
      const asked = session;
      const done = open(asked).finally(() => {
        if (starting?.session === asked) starting = null;
      });
      starting = { session: asked, done };
      return done;
    },
    stop,
    getSnapshot: () => snapshot,
    subscribe(listener) {
      listeners.add(listener);
      return () => {
        listeners.delete(listener);
      };
    },
    attachPreview(video) {
      if (video === preview) return;
      detachPreview();
      preview = video;
      if (!video || !stream) return;
      const asked = session;
      const source = stream;
      playPreview(video, source).catch(() => {
        if (asked === session) {
          stop();
          show("error", false);
        }
      });
    },
  };
}
