// Fakes of the parts the posture camera needs from outside, for tests that run
// without a camera: a media-devices object whose answers the test settles,
// hand-driven interval timers, a detector that answers on demand, and a video
// element stand-in with a frame size.

import type { FrameDetector } from "../faceDetector";
import type { PostureCameraDeps } from "../postureCamera";
import type { FaceBox } from "../postureStatus";

export interface Deferred<T> {
  promise: Promise<T>;
  resolve(value: T): void;
  reject(error: unknown): void;
}

export function deferred<T>(): Deferred<T> {
  let resolve!: (value: T) => void;
  let reject!: (error: unknown) => void;
  const promise = new Promise<T>((res, rej) => {
    resolve = res;
    reject = rej;
  });
  return { promise, resolve, reject };
}

/** Lets every settled promise run its callbacks. */
export async function flush(): Promise<void> {
  for (let i = 0; i < 10; i += 1) await Promise.resolve();
}

export interface FakeTrack {
  kind: string;
  stopped: boolean;
  stop(): void;
}

export function fakeStream(): MediaStream & { tracks: FakeTrack[] } {
  const tracks: FakeTrack[] = [
    {
      kind: "video",
      stopped: false,
      stop() {
        this.stopped = true;
      },
    },
  ];
  return { tracks, getTracks: () => tracks } as unknown as MediaStream & { tracks: FakeTrack[] };
}

export interface FakeCameraKit {
  deps: Required<PostureCameraDeps>;
  /** Every camera request, with the answer the test settles. */
  requests: { constraints: MediaStreamConstraints; answer: Deferred<MediaStream> }[];
  /** Every detection, with the frame it was asked about and the answer the test settles. */
  detections: { frame: HTMLVideoElement; answer: Deferred<FaceBox[]> }[];
  detectorsMade: number;
  intervals: Map<number, { callback: () => void; ms: number }>;
  /** Runs every live interval callback once, as if its period had passed. */
  tick(): void;
}

export function fakeCameraKit(options: { detector?: "works" | "none" } = {}): FakeCameraKit {
  let nextHandle = 1;
  const kit: FakeCameraKit = {
    requests: [],
    detections: [],
    detectorsMade: 0,
    intervals: new Map(),
    tick() {
      for (const { callback } of [...kit.intervals.values()]) callback();
    },
    deps: {
      mediaDevices: {
        getUserMedia(constraints?: MediaStreamConstraints) {
          const answer = deferred<MediaStream>();
          kit.requests.push({ constraints: constraints ?? {}, answer });
          return answer.promise;
        },
      },
      timers: {
        setInterval(callback, ms) {
          const handle = nextHandle++;
          kit.intervals.set(handle, { callback, ms });
          return handle;
        },
        clearInterval(handle) {
          kit.intervals.delete(handle as number);
        },
      },
      async createDetector() {
        if (options.detector === "none") return null;
        kit.detectorsMade += 1;
        const detector: FrameDetector = {
          detect(frame) {
            const answer = deferred<FaceBox[]>();
            kit.detections.push({ frame, answer });
            return answer.promise;
          },
        };
        return detector;
      },
    },
  };
  return kit;
}

export interface FakeVideo {
  videoWidth: number;
  videoHeight: number;
  srcObject: MediaProvider | null;
  muted: boolean;
  playsInline: boolean;
  plays: number;
  play(): Promise<void>;
}

export function fakeVideo(options: { width?: number; height?: number; play?: () => Promise<void> } = {}): FakeVideo & HTMLVideoElement {
  const video: FakeVideo = {
    videoWidth: options.width ?? 640,
    videoHeight: options.height ?? 480,
    srcObject: null,
    muted: false,
    playsInline: false,
    plays: 0,
    play() {
      video.plays += 1;
      return options.play ? options.play() : Promise.resolve();
    },
  };
  return video as FakeVideo & HTMLVideoElement;
}
