import { describe, expect, it } from "vitest";
import type { NativeSensingSnapshot } from "./ports/nativeSnapshot";
import { memoryStore } from "./localStore";
import {
  defaultSensingState,
  deriveSensingSnapshot,
  freshSensingState,
  inferWorkState,
  isNaturalBreak,
  loadSensingState,
  saveSensingState,
  wholeMinutes,
  withManualWorkState,
  withNaturalBreak,
  withRoutineCompleted,
  type SensingState,
} from "./sensing";

const now = Date.UTC(2026, 5, 16, 2, 0, 0);
const minute = 60_000;

function native(idleMs: number | null, category?: string): NativeSensingSnapshot {
  return {
    adapter: "desktop",
    os: "linux",
    arch: "x86_64",
    idleMs,
    activeWindow: category === undefined ? null : { appName: "x", category, titleLength: 3 },
    processId: 1,
  };
}

describe("wholeMinutes", () => {
  it.each([
    [0, 0],
    [59_999, 0],
    [60_000, 1],
    [119_999, 1],
    [-5 * minute, 0],
  ])("%d ms is %d minutes", (ms, expected) => {
    expect(wholeMinutes(ms)).toBe(expected);
  });
});

describe("inferWorkState", () => {
  const background = "页面已进入后台，Agent 暂停久坐打扰。";
  it.each([
    // manual, visible, idle, sinceBreak -> state, confidence
    ["meeting", false, 0, 0, "away", "medium", background],
    ["nap_or_rest", false, 0, 0, "away", "medium", background],
    ["meeting", true, 30, 100, "meeting", "high", "手动标记为会议，恢复动作会延后到会议后。"],
    ["nap_or_rest", true, 30, 100, "nap_or_rest", "high", "手动标记为休息，Agent 只保留轻提示。"],
    ["away", true, 0, 0, "away", "high", "近期没有检测到输入活动，先判断为离开。"],
    ["active_working", true, 20, 0, "away", "medium", "近期没有检测到输入活动，先判断为离开。"],
    ["active_working", true, 19, 0, "active_working", "medium", "检测到常规输入活动，按普通工作节奏提醒。"],
    ["focused_working", true, 20, 0, "away", "medium", "近期没有检测到输入活动，先判断为离开。"],
    ["focused_working", true, 0, 0, "focused_working", "medium", "检测到连续工作时长较长，优先安排低打扰恢复。"],
    ["active_working", true, 0, 45, "focused_working", "medium", "检测到连续工作时长较长，优先安排低打扰恢复。"],
    ["active_working", true, 0, 44, "active_working", "medium", "检测到常规输入活动，按普通工作节奏提醒。"],
    ["xyz", true, 0, 10, "active_working", "medium", "检测到常规输入活动，按普通工作节奏提醒。"],
    ["xyz", true, 25, 10, "away", "medium", "近期没有检测到输入活动，先判断为离开。"],
    ["xyz", true, 0, 50, "focused_working", "medium", "检测到连续工作时长较长，优先安排低打扰恢复。"],
  ] as const)("manual %s, visible %s, idle %d, since break %d -> %s", (manual, visible, idle, sinceBreak, state, confidence, summary) => {
    expect(inferWorkState(manual, visible, idle, sinceBreak)).toEqual({ workState: state, confidence, summary });
  });
});

describe("deriveSensingSnapshot", () => {
  it("starts a first run at 74 minutes, focused, browser adapter", () => {
    const snapshot = deriveSensingSnapshot(defaultSensingState(now), true, null, now);
    expect(snapshot).toEqual({
      adapter: "browser",
      confidence: "medium",
      workState: "focused_working",
      minutesSinceLastBreak: 74,
      minutesSinceStand: 74,
      idleMinutes: 0,
      activeMinutes: 74,
      activeWindowCategory: null,
      pageVisible: true,
      summary: "检测到连续工作时长较长，优先安排低打扰恢复。",
      signals: [
        { id: "page", label: "页面状态", value: "前台", status: "ok" },
        { id: "idle", label: "输入空闲", value: "0m", status: "ok" },
        { id: "stand", label: "站立间隔", value: "74m", status: "watch" },
        { id: "adapter", label: "采集层", value: "Browser", status: "quiet" },
      ],
    });
    expect(Object.keys(snapshot)).toEqual([
      "adapter", "confidence", "workState", "minutesSinceLastBreak", "minutesSinceStand", "idleMinutes",
      "activeMinutes", "activeWindowCategory", "pageVisible", "summary", "signals",
    ]);
  });

  it("uses input idle time when the native idle is null, yet reports the desktop adapter", () => {
    const state: SensingState = { ...freshSensingState(now), lastInputAt: now - 7 * minute };
    const snapshot = deriveSensingSnapshot(state, true, native(null), now);
    expect(snapshot.adapter).toBe("desktop");
    expect(snapshot.idleMinutes).toBe(7);
    expect(snapshot.signals.find((s) => s.id === "idle")).toEqual({ id: "idle", label: "系统空闲", value: "7m", status: "ok" });
    expect(snapshot.signals.at(-1)).toEqual({ id: "adapter", label: "采集层", value: "Desktop", status: "quiet" });
  });

  it("lets the native idle time drive the away rule", () => {
    const snapshot = deriveSensingSnapshot(freshSensingState(now), true, native(20 * minute), now);
    expect(snapshot.idleMinutes).toBe(20);
    expect(snapshot.workState).toBe("away");
    expect(snapshot.signals.find((s) => s.id === "idle")?.status).toBe("quiet");
  });

  it("shows a meeting window as quiet without changing the work state", () => {
    const snapshot = deriveSensingSnapshot(freshSensingState(now), true, native(0, "meeting"), now);
    expect(snapshot.workState).toBe("active_working");
    expect(snapshot.activeWindowCategory).toBe("meeting");
    expect(snapshot.signals.map((s) => s.id)).toEqual(["page", "idle", "stand", "active-window", "adapter"]);
    expect(snapshot.signals[3]).toEqual({ id: "active-window", label: "窗口类型", value: "meeting", status: "quiet" });
  });

  it("omits the window row for an empty category and shows other categories as ok", () => {
    expect(deriveSensingSnapshot(freshSensingState(now), true, native(0, ""), now).signals.map((s) => s.id)).not.toContain(
      "active-window",
    );
    expect(deriveSensingSnapshot(freshSensingState(now), true, native(0, "browser"), now).signals[3]?.status).toBe("ok");
  });

  it("watches the stand row from 60 minutes whatever the intensity, and shows a hidden page", () => {
    const state = { ...freshSensingState(now), lastStandAt: now - 60 * minute };
    const hidden = deriveSensingSnapshot(state, false, null, now);
    expect(hidden.signals.find((s) => s.id === "stand")).toEqual({ id: "stand", label: "站立间隔", value: "60m", status: "watch" });
    expect(hidden.signals[0]).toEqual({ id: "page", label: "页面状态", value: "后台", status: "quiet" });
    expect(hidden.workState).toBe("away");
    const at59 = deriveSensingSnapshot({ ...state, lastStandAt: now - 59 * minute }, true, null, now);
    expect(at59.signals.find((s) => s.id === "stand")?.status).toBe("ok");
  });

  it("counts from the clock, not the live time, and never below zero", () => {
    const state = freshSensingState(now);
    expect(deriveSensingSnapshot(state, true, null, now + 29_000).minutesSinceLastBreak).toBe(0);
    expect(deriveSensingSnapshot(state, true, null, now + 61_000).minutesSinceLastBreak).toBe(1);
    const clockSetBack = deriveSensingSnapshot(state, true, null, now - 10 * minute);
    expect([clockSetBack.minutesSinceLastBreak, clockSetBack.idleMinutes, clockSetBack.activeMinutes]).toEqual([0, 0, 0]);
  });
});

describe("a hidden document inside the host", () => {
  const state: SensingState = { ...freshSensingState(now - 30 * minute), lastInputAt: now - 30 * minute };
  it.each([
    { name: "host with system idle 0: present", snapshot: native(0), workState: "active_working" },
    { name: "host with system idle 25 minutes: away", snapshot: native(25 * minute), workState: "away" },
    { name: "host without an idle time: the input idle time decides", snapshot: native(null), workState: "away" },
    { name: "website: away", snapshot: null, workState: "away" },
  ])("$name", ({ snapshot, workState }) => {
    const derived = deriveSensingSnapshot(state, false, snapshot, now);
    expect(derived.workState).toBe(workState);
    // The page row still tells the document's own state.
    expect(derived.signals[0]).toMatchObject({ id: "page", value: "后台" });
  });
});

describe("natural breaks", () => {
  it.each([
    { idleMs: 10 * minute, isBreak: true },
    { idleMs: 10 * minute - 1, isBreak: false },
  ])("an absence of $idleMs ms is a break: $isBreak", ({ idleMs, isBreak }) => {
    expect(isNaturalBreak(idleMs)).toBe(isBreak);
  });

  it("moves the break and stand times to the moment of return, never backwards", () => {
    const state = { ...freshSensingState(now), lastStandAt: now - 5 * minute };
    expect(withNaturalBreak(state, now - minute)).toMatchObject({ lastBreakAt: now, lastStandAt: now - minute });
  });
});

describe("sensing record changes", () => {
  it("a completed routine resets the break time, and the stand time only for stand-break", () => {
    const start = defaultSensingState(now);
    const later = now + 5 * minute;
    expect(withRoutineCompleted(start, later, "focus-reset")).toEqual({
      ...start,
      lastInputAt: later,
      lastBreakAt: later,
      manualWorkState: "active_working",
    });
    expect(withRoutineCompleted(start, later, "stand-break")).toEqual({
      ...start,
      lastInputAt: later,
      lastBreakAt: later,
      lastStandAt: later,
      manualWorkState: "active_working",
    });
  });

  it("a manual choice counts as input", () => {
    expect(withManualWorkState(defaultSensingState(now), now + minute, "meeting")).toMatchObject({
      lastInputAt: now + minute,
      manualWorkState: "meeting",
    });
  });
});

describe("loadSensingState", () => {
  const valid = { sessionStartedAt: 1, lastInputAt: 2, lastBreakAt: 3, lastStandAt: 4, manualWorkState: "xyz" };
  it.each([
    ["missing", undefined],
    ["empty", ""],
    ["unreadable JSON", "{"],
    ["JSON null", "null"],
    ["an array", "[1,2]"],
    ["a time as text", JSON.stringify({ ...valid, lastBreakAt: "3" })],
    ["a missing time", JSON.stringify({ ...valid, lastStandAt: undefined })],
    ["a manual state that is not text", JSON.stringify({ ...valid, manualWorkState: 5 })],
  ])("%s gives the first-run record", (_label, text) => {
    const store = memoryStore(text === undefined ? {} : { vessamo_sensing_v1: text });
    expect(loadSensingState(store, now)).toEqual(defaultSensingState(now));
  });

  it("keeps the five members as stored, drops the rest, and saves compact JSON in order", () => {
    const store = memoryStore({ vessamo_sensing_v1: JSON.stringify({ extra: true, ...valid }) });
    const loaded = loadSensingState(store, now);
    expect(loaded).toEqual(valid);
    saveSensingState(store, loaded);
    expect(store.getItem("vessamo_sensing_v1")).toBe(
      '{"sessionStartedAt":1,"lastInputAt":2,"lastBreakAt":3,"lastStandAt":4,"manualWorkState":"xyz"}',
    );
  });

  it("without a store gives the first-run record", () => {
    expect(loadSensingState(null, now)).toEqual(defaultSensingState(now));
  });
});
