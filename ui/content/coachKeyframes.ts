// The coach's keyframe animations, drawn at a fixed number of frames a second.
//
// Each frame repaints the figure in software inside the desktop host, so the
// coach moves like a hand-drawn cartoon "on twos": 12 frames a second. Every
// frame holds the pose that ease-in-out timing gives at that moment (or the key
// pose it is within half a pixel of), so the motion keeps its easing, its key
// poses and its period. The frames are set by
// a timer (coachPlayer.ts) rather than by CSS animations: a running CSS
// animation keeps the engine's display refresh going 60 times a second even
// when the pose changes only 12 times, and a held pose needs no frame at all.

export const coachFramesPerSecond = 12;

/** While the window is visible but another window has the focus: "on threes", still a cartoon's motion. */
export const coachBackgroundFramesPerSecond = 8;

interface Stop {
  at: number;
  values: number[];
}

interface CoachKeyframes {
  name: string;
  periodSeconds: number;
  stops: Stop[];
  transform(values: number[]): string;
  /** The farthest any point of the part moves between two poses, in figure units. */
  travel(from: number[], to: number[]): number;
}

const rest = (at: number, count: number, value = 0): Stop => ({ at, values: Array(count).fill(value) });

/** How far a point `radius` units from the pivot moves when the part turns by `degrees`. */
const arc = (degrees: number, radius: number) => (Math.abs(degrees) * Math.PI * radius) / 180;
const shift = (from: number, to: number) => Math.abs(from - to);

// The parts' reach from their pivots in figure units, strokes included: an arm's hand
// ends ~81 from its shoulder (plus the arm's own shift of up to 10 while it turns), the
// head's crown ~57 from the neck, and the eyes' lowest edge 58 below the view box's top,
// which is the blink's origin.
const armReach = 91;
const headReach = 57;
const eyeDepth = 58;

export const coachKeyframes: readonly CoachKeyframes[] = [
  {
    name: "chin-tuck",
    periodSeconds: 3,
    stops: [rest(0, 1), { at: 0.5, values: [-8] }, rest(1, 1)],
    transform: ([x]) => `translate(${x}px)`,
    travel: ([a], [b]) => shift(a!, b!),
  },
  {
    name: "shoulder-left",
    periodSeconds: 4,
    stops: [rest(0, 2), { at: 0.5, values: [-18, -8] }, rest(1, 2)],
    transform: ([angle, y]) => `rotate(${angle}deg) translateY(${y}px)`,
    travel: ([a, y], [b, z]) => arc(a! - b!, armReach) + shift(y!, z!),
  },
  {
    name: "shoulder-right",
    periodSeconds: 4,
    stops: [rest(0, 2), { at: 0.5, values: [18, -8] }, rest(1, 2)],
    transform: ([angle, y]) => `rotate(${angle}deg) translateY(${y}px)`,
    travel: ([a, y], [b, z]) => arc(a! - b!, armReach) + shift(y!, z!),
  },
  {
    name: "wrist-left",
    periodSeconds: 5,
    stops: [rest(0, 2), { at: 0.5, values: [22, 10] }, rest(1, 2)],
    transform: ([angle, x]) => `rotate(${angle}deg) translate(${x}px)`,
    travel: ([a, x], [b, y]) => arc(a! - b!, armReach) + shift(x!, y!),
  },
  {
    name: "wrist-right",
    periodSeconds: 5,
    stops: [rest(0, 2), { at: 0.5, values: [-22, -10] }, rest(1, 2)],
    transform: ([angle, x]) => `rotate(${angle}deg) translate(${x}px)`,
    travel: ([a, x], [b, y]) => arc(a! - b!, armReach) + shift(x!, y!),
  },
  {
    name: "stand-reset",
    periodSeconds: 4,
    stops: [rest(0, 1), { at: 0.5, values: [-10] }, rest(1, 1)],
    transform: ([y]) => `translateY(${y}px)`,
    travel: ([a], [b]) => shift(a!, b!),
  },
  {
    name: "look-away",
    periodSeconds: 5,
    stops: [rest(0, 1), { at: 0.45, values: [-8] }, { at: 0.65, values: [-8] }, rest(1, 1)],
    transform: ([angle]) => `rotate(${angle}deg)`,
    travel: ([a], [b]) => arc(a! - b!, headReach),
  },
  {
    name: "blink",
    periodSeconds: 5,
    stops: [rest(0, 1, 1), rest(0.82, 1, 1), { at: 0.88, values: [0.1] }, rest(1, 1, 1)],
    transform: ([scale]) => `scaleY(${scale})`,
    travel: ([a], [b]) => shift(a!, b!) * eyeDepth,
  },
];

/** CSS ease-in-out, cubic-bezier(.42, 0, .58, 1), solved for x by bisection. */
export function easeInOut(x: number): number {
  const curve = (t: number, p1: number, p2: number) => 3 * (1 - t) ** 2 * t * p1 + 3 * (1 - t) * t ** 2 * p2 + t ** 3;
  let low = 0;
  let high = 1;
  for (let i = 0; i < 40; i += 1) {
    const mid = (low + high) / 2;
    if (curve(mid, 0.42, 0.58) < x) low = mid;
    else high = mid;
  }
  return curve((low + high) / 2, 0, 1);
}

/** The pose at a moment of the loop (0 to 1), eased between the stops around it. */
export function poseAt(keyframes: CoachKeyframes, moment: number): number[] {
  const stops = keyframes.stops;
  let index = 0;
  while (index < stops.length - 2 && moment >= stops[index + 1]!.at) index += 1;
  const from = stops[index]!;
  const to = stops[index + 1]!;
  const progress = easeInOut((moment - from.at) / (to.at - from.at));
  return from.values.map((value, i) => value + (to.values[i]! - value) * progress);
}

const round = (value: number) => Number(value.toFixed(3));

/** The animated parts of each motion class: the part's selector inside the figure and its keyframes. */
export const coachTracks: Readonly<Record<string, readonly { part: string; keyframes: string }[]>> = {
  "motion-neck-chin-tuck-001": [{ part: ".head-group", keyframes: "chin-tuck" }],
  "motion-shoulder-roll-001": [
    { part: ".left-arm", keyframes: "shoulder-left" },
    { part: ".right-arm", keyframes: "shoulder-right" },
  ],
  "motion-wrists-flexor-stretch-001": [
    { part: ".left-arm", keyframes: "wrist-left" },
    { part: ".right-arm", keyframes: "wrist-right" },
  ],
  "motion-whole-body-stand-reset-001": [{ part: ".coach-body", keyframes: "stand-reset" }],
  "motion-eyes-look-away-001": [
    { part: ".head-group", keyframes: "look-away" },
    { part: ".eye", keyframes: "blink" },
  ],
};

export interface CoachLoop {
  /** Length of one loop in frames; every track of a motion shares its period. */
  frames: number;
  /** Per frame, the transform of each track, in the order of `coachTracks`. */
  poses: string[][];
}

/** The figure's largest drawing scale: 330 pixels across a view box 220 units wide. */
export const coachLargestPixelsPerUnit = 330 / 220;

/**
 * How near, on screen, a pose may come to a key pose and be drawn as it. Near its key
 * poses a part moves a fraction of a pixel a frame, a change no one sees but that
 * costs a full repaint; drawn as the key pose it rests there for those frames instead.
 */
const keyPoseSnapPixels = 0.5;

/** The pose a part shows at a moment: its key pose when within a half pixel of it. */
function shownPose(keyframes: CoachKeyframes, moment: number, pixelsPerUnit: number): number[] {
  const pose = poseAt(keyframes, moment);
  const near = keyframes.stops.find((stop) => keyframes.travel(pose, stop.values) * pixelsPerUnit < keyPoseSnapPixels);
  return near ? near.values : pose;
}

/**
 * One loop of a motion class as held frames, or none for a class that does not move.
 * `pixelsPerUnit` is the figure's drawing scale; the largest one holds the fewest frames.
 */
export function coachLoop(
  motionClass: string,
  framesPerSecond = coachFramesPerSecond,
  pixelsPerUnit = coachLargestPixelsPerUnit,
): CoachLoop | null {
  const tracks = coachTracks[motionClass];
  if (!tracks) return null;
  const keyframes = tracks.map((track) => coachKeyframes.find((k) => k.name === track.keyframes)!);
  const frames = Math.round(keyframes[0]!.periodSeconds * framesPerSecond);
  const poses: string[][] = [];
  for (let frame = 0; frame < frames; frame += 1) {
    poses.push(keyframes.map((k) => k.transform(shownPose(k, frame / frames, pixelsPerUnit).map(round))));
  }
  return { frames, poses };
}

/** The first frame after `frame` that looks different, counted on from `frame` (a held pose is not redrawn). */
export function framesToNextChange(loop: CoachLoop, frame: number): number {
  const current = loop.poses[frame % loop.frames]!.join();
  for (let ahead = 1; ahead < loop.frames; ahead += 1) {
    if (loop.poses[(frame + ahead) % loop.frames]!.join() !== current) return ahead;
  }
  return loop.frames;
}
