import { describe, expect, it } from "vitest";
import { coachFramesPerSecond, coachKeyframes, coachLoop, easeInOut, framesToNextChange, poseAt } from "./coachKeyframes";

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
    // 45 % to 65 % of 60 frames: the head holds from frame 27 through frame 39, the eyes stay open.
    expect(framesToNextChange(loop, 27)).toBe(13);
    expect(framesToNextChange(loop, 10)).toBe(1);
    // Every loop comes back to where it started.
    const chin = coachLoop("motion-neck-chin-tuck-001")!;
    let frame = 0;
    let wakes = 0;
    while (frame < chin.frames) {
      frame += framesToNextChange(chin, frame);
      wakes += 1;
    }
    expect(frame).toBe(chin.frames);
    expect(wakes).toBeLessThanOrEqual(chin.frames);
  });
});
