import { describe, expect, it } from "vitest";
import { coachFramesPerSecond, coachKeyframes, coachKeyframesCss, easeInOut, poseAt } from "./coachKeyframes";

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

  it("writes one held pose per frame for every animation", () => {
    const css = coachKeyframesCss();
    expect(css.match(/@keyframes /g)).toHaveLength(8);
    const chin = /@keyframes chin-tuck\{(.*?)\}\n/.exec(`${css}\n`)![1]!;
    expect(chin.match(/%\{/g)).toHaveLength(3 * coachFramesPerSecond + 1);
    expect(chin).toContain("0%{transform:translate(0px)}");
    expect(chin).toContain("50%{transform:translate(-8px)}");
    expect(chin).toContain("100%{transform:translate(0px)}");
    expect(css).toContain("50%{transform:rotate(-18deg) translateY(-8px)}");
  });
});
