import { describe, expect, it } from "vitest";
import {
  coachFramesPerSecond,
  coachKeyframes,
  coachLargestPixelsPerUnit,
  coachLoop,
  coachTracks,
  easeInOut,
  framesToNextChange,
  poseAt,
} from "./coachKeyframes";

const byName = (name: string) => coachKeyframes.find((k) => k.name === name)!;

describe("the coach's frames", () => {
  it("ease in and out like CSS ease-in-out", () => {
    expect(easeInOut(0)).toBeCloseTo(0, 6);
    expect(easeInOut(1)).toBeCloseTo(1, 6);
    expect(easeInOut(0.5)).toBeCloseTo(0.5, 6);
    // Slow at both ends, symmetric around the middle.
    expect(easeInOut(0.1)).toBeLessThan(0.1);
    expect(easeInOut(0.9)).toBeGreaterThan(0.9);
    expect(easeInOut(0.25) + easeInOut(0.75)).toBeCloseTo(1, 6);
  });

  it.each([
    ["chin-tuck", 0.5, [-8]],
    ["shoulder-left", 0.5, [-18, -8]],
    ["shoulder-right", 0.5, [18, -8]],
    ["wrist-left", 0.5, [22, 10]],
    ["wrist-right", 0.5, [-22, -10]],
    ["stand-reset", 0.5, [-10]],
    ["look-away", 0.45, [-8]],
    ["look-away", 0.55, [-8]],
    ["look-away", 0.65, [-8]],
    ["blink", 0.5, [1]],
    ["blink", 0.82, [1]],
    ["blink", 0.88, [0.1]],
  ])("%s holds its key pose at %s", (name, moment, pose) => {
    poseAt(byName(name), moment).forEach((value, i) => expect(value).toBeCloseTo(pose[i]!, 6));
  });

  it("starts and ends every loop at rest", () => {
    for (const keyframes of coachKeyframes) {
      const rest = keyframes.name === "blink" ? 1 : 0;
      for (const moment of [0, 1]) for (const value of poseAt(keyframes, moment)) expect(value).toBeCloseTo(rest, 6);
    }
  });

  it.each([
    ["motion-neck-chin-tuck-001", 3, 18, ["translate(-8px)"]],
    ["motion-shoulder-roll-001", 4, 24, ["rotate(-18deg) translateY(-8px)", "rotate(18deg) translateY(-8px)"]],
    ["motion-wrists-flexor-stretch-001", 5, 30, ["rotate(22deg) translate(10px)", "rotate(-22deg) translate(-10px)"]],
    ["motion-whole-body-stand-reset-001", 4, 24, ["translateY(-10px)"]],
    ["motion-eyes-look-away-001", 5, 27, ["rotate(-8deg)", "scaleY(1)"]],
  ])("%s loops in %s s and reaches its key pose at frame %s", (motionClass, seconds, keyFrame, pose) => {
    const loop = coachLoop(motionClass)!;
    expect(loop.frames).toBe(seconds * coachFramesPerSecond);
    expect(loop.poses[keyFrame]).toEqual(pose);
    expect(loop.poses[0]!.every((t) => /\((0|1)(px|deg)?\)/.test(t))).toBe(true);
  });

  it("gives no frames for a class that does not move", () => {
    expect(coachLoop("text-only")).toBeNull();
  });

  it("skips held poses: the look-away wakes once for its whole hold", () => {
    const loop = coachLoop("motion-eyes-look-away-001")!;
    // 45 % to 65 % of 60 frames: the head holds from frame 27 through frame 39, the eyes
    // stay open; the frames that come within half a pixel of the hold join it.
    for (let frame = 27; frame <= 39; frame += 1) expect(loop.poses[frame]).toEqual(["rotate(-8deg)", "scaleY(1)"]);
    expect(framesToNextChange(loop, 27)).toBeGreaterThanOrEqual(13);
    expect(framesToNextChange(loop, 10)).toBe(1);
    // Wakes land on exactly the frames whose pose differs from the one before, across
    // the loop's end too (its rest runs on into the next loop).
    const chin = coachLoop("motion-neck-chin-tuck-001")!;
    const before = (frame: number) => chin.poses[(frame + chin.frames - 1) % chin.frames]!.join();
    const changes = new Set(chin.poses.flatMap((pose, frame) => (pose.join() !== before(frame) ? [frame] : [])));
    const woken = new Set<number>();
    for (let frame = [...changes][0]!; frame < 3 * chin.frames; frame += framesToNextChange(chin, frame)) woken.add(frame % chin.frames);
    expect(woken).toEqual(changes);
  });

  // The figure's scale in the default 1280-pixel window, and the largest it is drawn at.
  const scales = [213.7 / 220, coachLargestPixelsPerUnit];
  const motionClasses = Object.keys(coachTracks);
  const numbers = (transform: string) => (transform.match(/-?\d+(\.\d+)?/g) ?? []).map(Number);

  it.each(motionClasses.flatMap((motionClass) => scales.map((scale) => [motionClass, scale] as const)))(
    "%s at %s pixels a unit: no frame is drawn half a pixel or more from its eased pose",
    (motionClass, scale) => {
      const loop = coachLoop(motionClass, coachFramesPerSecond, scale)!;
      const tracks = coachTracks[motionClass]!.map((track) => byName(track.keyframes));
      loop.poses.forEach((pose, frame) => {
        tracks.forEach((keyframes, track) => {
          const eased = poseAt(keyframes, frame / loop.frames);
          expect(keyframes.travel(numbers(pose[track]!), eased) * scale).toBeLessThan(0.5);
        });
      });
    },
  );

  it("rests on a key pose for the frames that would move the figure less than half a pixel", () => {
    const drawnFrames = (motionClass: string, scale: number) => {
      const loop = coachLoop(motionClass, coachFramesPerSecond, scale)!;
      const before = (frame: number) => loop.poses[(frame + loop.frames - 1) % loop.frames]!.join();
      return loop.poses.filter((pose, frame) => pose.join() !== before(frame)).length;
    };
    // In the default window the chin tuck's 8-unit shift spends a third of its frames
    // within half a pixel of its rest or its tuck; the arms' wide swing only a few.
    expect(drawnFrames("motion-neck-chin-tuck-001", scales[0]!)).toBeLessThanOrEqual(24);
    expect(drawnFrames("motion-shoulder-roll-001", scales[0]!)).toBeLessThan(48);
    // A larger figure shows smaller shifts, so it rests less.
    for (const motionClass of motionClasses) {
      expect(drawnFrames(motionClass, scales[1]!)).toBeGreaterThanOrEqual(drawnFrames(motionClass, scales[0]!));
    }
  });
});
