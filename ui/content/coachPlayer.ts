import {
  coachFramesPerSecond,
  coachLargestPixelsPerUnit,
  coachLoop,
  coachTracks,
  framesToNextChange,
  type CoachLoop,
} from "./coachKeyframes";

export interface CoachClock {
  now(): number;
  setTimeout(callback: () => void, ms: number): unknown;
  clearTimeout(handle: unknown): void;
}

const browserClock: CoachClock = {
  now: () => performance.now(),
  setTimeout: (callback, ms) => setTimeout(callback, ms),
  clearTimeout: (handle) => clearTimeout(handle as ReturnType<typeof setTimeout>),
};

/**
 * The figure's drawing scale now, in the screen's own pixels per unit of its view box
 * (a high-density screen has two or more to the page's pixel); the largest it can have
 * where it is not laid out (hidden) or cannot tell.
 */
function pixelsPerUnit(figure: Element): number {
  const density = typeof devicePixelRatio === "number" && devicePixelRatio > 0 ? devicePixelRatio : 1;
  const units = (figure as SVGSVGElement).viewBox?.baseVal?.width;
  const pixels = typeof figure.getBoundingClientRect === "function" ? figure.getBoundingClientRect().width : 0;
  return (units && pixels > 0 ? pixels / units : coachLargestPixelsPerUnit) * density;
}

/**
 * Plays the coach's motion on the figure's parts, one held frame at a time, and
 * wakes only when the pose changes. Stopped (paused, low motion, off screen), the
 * figure keeps its pose and later continues from it; a new motion class starts
 * from its first frame. A new frame rate keeps the motion where it is in time:
 * the same poses, sampled more or less often.
 */
export function createCoachPlayer(figure: Element, clock: CoachClock = browserClock) {
  let motionClass = "";
  let framesPerSecond = coachFramesPerSecond;
  let frameMs = 1000 / framesPerSecond;
  let loop: CoachLoop | null = null;
  let parts: Element[][] = [];
  /** Time into the loop while stopped; while moving, the moment the loop started. */
  let heldMs = 0;
  let startedAt: number | null = null;
  let timer: unknown = null;

  function draw(frame: number): void {
    const poses = loop!.poses[frame % loop!.frames]!;
    parts.forEach((elements, track) => {
      for (const element of elements) (element as SVGElement).style.transform = poses[track]!;
    });
  }

  function clearParts(): void {
    for (const elements of parts) for (const element of elements) (element as SVGElement).style.transform = "";
  }

  function stopTimer(): void {
    if (timer !== null) clock.clearTimeout(timer);
    timer = null;
  }

  function elapsed(): number {
    return startedAt === null ? heldMs : clock.now() - startedAt;
  }

  function step(): void {
    timer = null;
    if (!loop || startedAt === null) return;
    // A wake lands on a frame's boundary: rounding must not put it a hair before.
    const frame = Math.floor(elapsed() / frameMs + 1e-6);
    draw(frame);
    const next = frame + framesToNextChange(loop, frame);
    timer = clock.setTimeout(step, Math.max(1, next * frameMs - elapsed()));
  }

  return {
    /** Shows `nextClass`, moving or held where it stands, drawn `nextRate` frames a second. */
    update(nextClass: string, moving: boolean, nextRate: number = coachFramesPerSecond): void {
      if (nextClass !== motionClass) {
        stopTimer();
        clearParts();
        motionClass = nextClass;
        framesPerSecond = nextRate;
        frameMs = 1000 / nextRate;
        loop = coachLoop(nextClass, nextRate, pixelsPerUnit(figure));
        parts = (coachTracks[nextClass] ?? []).map((track) => [...figure.querySelectorAll(track.part)]);
        heldMs = 0;
        startedAt = null;
      } else if (nextRate !== framesPerSecond) {
        framesPerSecond = nextRate;
        frameMs = 1000 / nextRate;
        loop = coachLoop(nextClass, nextRate, pixelsPerUnit(figure));
        // The pending wake belongs to the old rate; a moving figure redraws on the new one now.
        if (loop && startedAt !== null) {
          stopTimer();
          step();
        }
      }
      if (!loop) return;
      if (moving && startedAt === null) {
        startedAt = clock.now() - heldMs;
        step();
      } else if (!moving && startedAt !== null) {
        heldMs = elapsed();
        startedAt = null;
        stopTimer();
      }
    },
    stop(): void {
      stopTimer();
    },
  };
}
