// Prints how many frames of each coach motion are painted per loop and per second: with
// every eased step drawn, and with the poses within half a pixel of a key pose drawn as
// that key pose, at the figure's scale in the default 1280 × 820 window (213.7 pixels
// across its 220-unit view box, as the host lays it out) and at its largest (330).
// Each painted frame costs the host a repaint; the count is what the playing state's
// CPU follows. Asserts nothing.
import { it } from "vitest";
import {
  coachFramesPerSecond,
  coachKeyframes,
  coachLargestPixelsPerUnit,
  coachLoop,
  coachTracks,
  poseAt,
} from "../ui/content/coachKeyframes";

/** Pixels per view-box unit of the figure in the default window. */
const defaultWindowScale = 213.7 / 220;

/** Frames whose pose differs from the frame before, around the loop. */
function paintedFrames(motionClass: string, pixelsPerUnit: number): number {
  const loop = coachLoop(motionClass, coachFramesPerSecond, pixelsPerUnit)!;
  const before = (frame: number) => loop.poses[(frame + loop.frames - 1) % loop.frames]!.join();
  return loop.poses.filter((pose, frame) => pose.join() !== before(frame)).length;
}

it("painted coach frames per loop", () => {
  const scales = [
    // An unbounded scale makes every step visible: nothing rests.
    ["every eased step", Number.POSITIVE_INFINITY],
    ["default window", defaultWindowScale],
    ["largest figure", coachLargestPixelsPerUnit],
  ] as const;
  const rows = Object.keys(coachTracks).map((motionClass) => {
    const frames = coachLoop(motionClass)!.frames;
    const seconds = frames / coachFramesPerSecond;
    const cells = scales.map(([, scale]) => {
      const painted = paintedFrames(motionClass, scale);
      return `${painted} (${(painted / seconds).toFixed(1)}/s)`;
    });
    return `| ${motionClass} | ${frames} | ${cells.join(" | ")} |`;
  });
  console.log(
    [
      `| motion, ${coachFramesPerSecond} frames/s | frames a loop | ${scales.map(([name]) => `painted: ${name}`).join(" | ")} |`,
      `|---|---|${scales.map(() => "---").join("|")}|`,
      ...rows,
    ].join("\n"),
  );
  // Why resting pays: how far the chin tuck's head moves in its first frames off rest.
  const tuck = coachKeyframes.find((k) => k.name === "chin-tuck")!;
  const frames = tuck.periodSeconds * coachFramesPerSecond;
  const steps = [0, 1, 2, 3].map((frame) =>
    (tuck.travel(poseAt(tuck, frame / frames), poseAt(tuck, (frame + 1) / frames)) * defaultWindowScale).toFixed(2),
  );
  console.log(`chin tuck, default window: the head's first steps off rest, pixels a frame: ${steps.join(", ")}`);
});
