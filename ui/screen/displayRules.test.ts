import { describe, expect, it } from "vitest";
import { actionCounter, describeStatus, formatCountdown, formatPauseTime, progressPercent, workHoursLine } from "./displayRules";

describe("describeStatus", () => {
  it.each([
    ["active_working", 0, 0, "已工作 0 分钟", "可以做一次肩颈和眼睛恢复。"],
    ["focused_working", 74, 0, "已专注 74 分钟", "Agent 正在平衡专注和恢复时机。"],
    ["off_work", 74, 3, "非工作时间", "当前不在设定工作时间内，Agent 保持安静。"],
    ["meeting", 10, 0, "会议进行中", "恢复动作会等会议结束后再提醒。"],
    ["away", 10, 0, "已离开", "久坐计时已暂停。"],
    ["away", 10, 7, "已离开 7 分钟", "久坐计时已暂停。"],
    ["nap_or_rest", 10, 0, "检测到休息", "已安排轻柔恢复动作。"],
    ["anything else", 10, 0, "检测到休息", "已安排轻柔恢复动作。"],
  ])("%s (break %d, idle %d)", (state, minutes, idle, title, nudge) => {
    expect(describeStatus(state, minutes, idle)).toEqual({ title, nudge });
  });
});

describe("formatPauseTime and workHoursLine", () => {
  it("shows the local end as HH:MM while paused", () => {
    const at0905 = new Date(2026, 5, 16, 9, 5).getTime();
    expect(formatPauseTime(at0905 + 30 * 60_000, true)).toBe("暂停至 09:35");
    expect(formatPauseTime(new Date(2026, 5, 16, 23, 59, 59, 999).getTime(), true)).toBe("暂停至 23:59");
    expect(formatPauseTime(at0905, false)).toBe("未暂停");
    expect(formatPauseTime(null, false)).toBe("未暂停");
  });

  it.each([
    [false, true, "全天按活动状态提醒"],
    [false, false, "全天按活动状态提醒"],
    [true, true, "当前在工作时间内"],
    [true, false, "当前非工作时间"],
  ])("enabled %s, inside %s", (enabled, inside, line) => {
    expect(workHoursLine({ enabled, start: "09:00", end: "18:00" }, inside)).toBe(line);
  });
});

describe("countdown, progress and counter", () => {
  it.each([
    [45, "0:45"],
    [90, "1:30"],
    [180, "3:00"],
    [0, "0:00"],
    [600, "10:00"],
  ])("formatCountdown(%d) = %s", (seconds, text) => {
    expect(formatCountdown(seconds)).toBe(text);
  });

  it("progress is unrounded and limited to 0..100", () => {
    expect(progressPercent(45, 44)).toBeCloseTo(2.2222222, 6);
    expect(progressPercent(45, 45)).toBe(0);
    expect(progressPercent(45, 0)).toBe(100);
    expect(progressPercent(45, 50)).toBe(0);
    expect(progressPercent(0, 0)).toBe(0);
  });

  it("counts actions from one", () => {
    expect(actionCounter(0, 3)).toBe("动作 1 / 3");
  });
});
