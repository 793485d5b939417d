import { describe, expect, it, onTestFinished, vi } from "vitest";
import {
  coachBackgroundFramesPerSecond,
  coachFramesPerSecond,
  coachLargestPixelsPerUnit,
  coachLoop,
  type CoachLoop,
} from "./coachKeyframes";
import { createCoachPlayer, type CoachClock } from "./coachPlayer";

/** A clock that moves only when told to, running the wakes that fall due. */
function manualClock() {
  let now = 0;
  let next = 1;
  const pending = new Map<number, { at: number; callback: () => void }>();
  const clock: CoachClock = {
    now: () => now,
    setTimeout: (callback, ms) => {
      pending.set(next, { at: now + ms, callback });
      return next++;
    },
    clearTimeout: (handle) => void pending.delete(handle as number),
  };
  let wakes = 0;
  function advance(ms: number): void {
    const end = now + ms;
    for (;;) {
      const due = [...pending.entries()].filter(([, t]) => t.at <= end).sort((a, b) => a[1].at - b[1].at)[0];
      if (!due) break;
      pending.delete(due[0]);
      now = due[1].at;
      wakes += 1;
      due[1].callback();
    }
    now = end;
  }
  return { clock, advance, wakes: () => wakes };
}

/** The figure's two arms as plain objects: the player only sets their transform. */
function arms() {
  const left = { style: { transform: "" } };
  const right = { style: { transform: "" } };
  const figure = {
    querySelectorAll: (selector: string) => (selector === ".left-arm" ? [left] : selector === ".right-arm" ? [right] : []),
  } as unknown as Element;
  return { figure, left, right };
}

const shoulderRoll = "motion-shoulder-roll-001";

/** How many of a loop's frames, from `from` up to `to`, show a pose other than the frame before. */
function poseChanges(loop: CoachLoop, from: number, to: number): number {
  let changes = 0;
  for (let frame = from + 1; frame <= to; frame += 1) {
    if (loop.poses[frame % loop.frames]!.join() !== loop.poses[(frame - 1) % loop.frames]!.join()) changes += 1;
  }
  return changes;
}

describe("the coach player", () => {
  it.each([
    ["focused", coachFramesPerSecond],
    ["behind another window's focus", coachBackgroundFramesPerSecond],
  ])("draws at most one pose per frame and keeps the period, %s", (_, rate) => {
    const { clock, advance, wakes } = manualClock();
    const { figure, left } = arms();
    const player = createCoachPlayer(figure, clock);
    player.update(shoulderRoll, true, rate);
    advance(4_000);
    // One loop of the 4 s shoulder roll: a wake for each frame that changes the pose,
    // none for the frames that rest on a key pose.
    const loop = coachLoop(shoulderRoll, rate)!;
    expect(wakes()).toBe(poseChanges(loop, 0, loop.frames));
    expect(wakes()).toBeLessThan(4 * rate);
    // Back where it started after exactly one period.
    expect(left.style.transform).toBe(coachLoop(shoulderRoll, rate)!.poses[0]![0]);
  });

  it.each([
    ["drawn 213.7 pixels wide", 213.7, 1, 213.7 / 220],
    ["drawn 213.7 pixels wide on a screen of twice the density", 213.7, 2, (2 * 213.7) / 220],
    ["not laid out (hidden)", 0, 1, coachLargestPixelsPerUnit],
  ])("rests on key poses by the figure's drawn scale: %s", (_, width, density, scale) => {
    vi.stubGlobal("devicePixelRatio", density);
    onTestFinished(() => void vi.unstubAllGlobals());
    const { clock, advance, wakes } = manualClock();
    const { figure } = arms();
    Object.assign(figure, { viewBox: { baseVal: { width: 220 } }, getBoundingClientRect: () => ({ width }) });
    const player = createCoachPlayer(figure, clock);
    player.update(shoulderRoll, true, coachFramesPerSecond);
    advance(4_000);
    const loop = coachLoop(shoulderRoll, coachFramesPerSecond, scale)!;
    expect(wakes()).toBe(poseChanges(loop, 0, loop.frames));
  });

  it("keeps the motion where it is in time when the rate changes", () => {
    const { clock, advance, wakes } = manualClock();
    const { figure, left, right } = arms();
    const player = createCoachPlayer(figure, clock);
    player.update(shoulderRoll, true, coachFramesPerSecond);
    advance(1_500);
    player.update(shoulderRoll, true, coachBackgroundFramesPerSecond);
    // 1.5 s into the loop at the slower rate is its frame 12, drawn at once.
    const slow = coachLoop(shoulderRoll, coachBackgroundFramesPerSecond)!;
    expect([left.style.transform, right.style.transform]).toEqual(slow.poses[12]);
    const before = wakes();
    advance(1_000);
    expect(wakes() - before).toBe(poseChanges(slow, 12, 20));
    expect([left.style.transform, right.style.transform]).toEqual(slow.poses[20]);
    // Held, a rate change draws nothing; moving again continues from the held moment.
    player.update(shoulderRoll, false, coachBackgroundFramesPerSecond);
    advance(5_000);
    const held = wakes();
    player.update(shoulderRoll, false, coachFramesPerSecond);
    advance(1_000);
    expect(wakes()).toBe(held);
    player.update(shoulderRoll, true, coachFramesPerSecond);
    expect([left.style.transform, right.style.transform]).toEqual(coachLoop(shoulderRoll)!.poses[30]);
  });
});
