import { afterEach, describe, expect, it, vi } from "vitest";
import { afterFirstPaint } from "./lazyCards";

describe("afterFirstPaint", () => {
  afterEach(() => {
    vi.useRealTimers();
    vi.unstubAllGlobals();
  });

  it("runs the work after the first frame's timer, not in the render or the frame itself, and once", () => {
    vi.useFakeTimers();
    const frames: FrameRequestCallback[] = [];
    vi.stubGlobal("requestAnimationFrame", (callback: FrameRequestCallback) => frames.push(callback));
    const work = vi.fn();

    afterFirstPaint(work);
    expect(work).not.toHaveBeenCalled();
    expect(frames).toHaveLength(1);

    frames[0]?.(0);
    expect(work).not.toHaveBeenCalled();
    vi.advanceTimersByTime(0);
    expect(work).toHaveBeenCalledTimes(1);

    // The background timer that would have started it without frames does nothing more.
    vi.advanceTimersByTime(10_000);
    expect(work).toHaveBeenCalledTimes(1);
  });

  it.each([
    ["a page that gets no animation frames (hidden from the start)", (_: FrameRequestCallback) => 0],
    ["an environment without animation frames", undefined],
  ])("still runs the work in %s", (_, requestFrame) => {
    vi.useFakeTimers();
    vi.stubGlobal("requestAnimationFrame", requestFrame);
    const work = vi.fn();

    afterFirstPaint(work);
    vi.advanceTimersByTime(999);
    expect(work).not.toHaveBeenCalled();
    vi.advanceTimersByTime(1);
    expect(work).toHaveBeenCalledTimes(1);
  });
});
