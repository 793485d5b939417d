import type { NativeSensingSnapshot } from "./ports/nativeSnapshot";
import type { LocalStore } from "./localStore";
import { storeKeys } from "./storeKeys";
import type { ManualWorkState, WorkState } from "./workState";

/** The persisted activity times and the manual choice. */
export interface SensingState {
  sessionStartedAt: number;
  lastInputAt: number;
  lastBreakAt: number;
  lastStandAt: number;
  /** Kept as stored: an unknown value simply matches no manual rule. */
  manualWorkState: ManualWorkState | string;
}

export type SensingConfidence = "high" | "medium";
export type SensingAdapter = "browser" | "desktop";

export interface SensingSignal {
  id: string;
  label: string;
  value: string;
  status: "ok" | "quiet" | "watch";
}

export interface WorkStateInference {
  workState: Exclude<WorkState, "off_work">;
  confidence: SensingConfidence;
  summary: string;
}

export interface SensingSnapshot {
  adapter: SensingAdapter;
  confidence: SensingConfidence;
  workState: Exclude<WorkState, "off_work">;
  minutesSinceLastBreak: number;
  minutesSinceStand: number;
  idleMinutes: number;
  activeMinutes: number;
  activeWindowCategory: string | null;
  pageVisible: boolean;
  summary: string;
  signals: SensingSignal[];
}

export const minuteMs = 60_000;
/** A new user starts as if they had worked this long without a break. */
export const firstRunBackdateMinutes = 74;
export const awayIdleMinutes = 20;
export const focusedBreakMinutes = 45;
/** The stand signal watches this mark whatever the reminder intensity. */
export const standWatchMinutes = 60;
/** The sensing clock's period; the host's snapshot is polled on the same timer. */
export const sensingClockPeriodMs = 30_000;
/** How long the clock's refresh waits for the host's snapshot before it goes ahead alone. */
export const snapshotWaitMs = 2_000;
/**
 * Inside the desktop host, an absence this long (system idle, or the machine
 * asleep between two clock refreshes) is a break and a stand of its own.
 */
export const naturalBreakMinutes = 10;

export function wholeMinutes(ms: number): number {
  return Math.max(0, Math.floor(ms / minuteMs));
}

/** The record used whenever no valid record is stored. */
export function defaultSensingState(now: number): SensingState {
  const backdated = now - firstRunBackdateMinutes * minuteMs;
  return {
    sessionStartedAt: backdated,
    lastInputAt: now,
    lastBreakAt: backdated,
    lastStandAt: backdated,
    manualWorkState: "focused_working",
  };
}

/** The record that a clear of local data starts again from. */
export function freshSensingState(now: number): SensingState {
  return { sessionStartedAt: now, lastInputAt: now, lastBreakAt: now, lastStandAt: now, manualWorkState: "active_working" };
}

export function loadSensingState(store: LocalStore | null, now: number): SensingState {
  const text = store?.getItem(storeKeys.sensing);
  if (!text) return defaultSensingState(now);
  let parsed: unknown;
  try {
    parsed = JSON.parse(text);
  } catch {
    return defaultSensingState(now);
  }
  if (typeof parsed !== "object" || parsed === null) return defaultSensingState(now);
  const r = parsed as Record<string, unknown>;
  const { sessionStartedAt, lastInputAt, lastBreakAt, lastStandAt, manualWorkState } = r;
  if (
    typeof sessionStartedAt !== "number" ||
    typeof lastInputAt !== "number" ||
    typeof lastBreakAt !== "number" ||
    typeof lastStandAt !== "number" ||
    typeof manualWorkState !== "string"
  ) {
    return defaultSensingState(now);
  }
  return { sessionStartedAt, lastInputAt, lastBreakAt, lastStandAt, manualWorkState };
}

export function saveSensingState(store: LocalStore | null, state: SensingState): void {
  const record: SensingState = {
    sessionStartedAt: state.sessionStartedAt,
    lastInputAt: state.lastInputAt,
    lastBreakAt: state.lastBreakAt,
    lastStandAt: state.lastStandAt,
    manualWorkState: state.manualWorkState,
  };
  try {
    store?.setItem(storeKeys.sensing, JSON.stringify(record));
  } catch {
    // A refused write leaves the in-memory record in force.
  }
}

/** The first rule that matches wins; a hidden page beats every manual choice. */
export function inferWorkState(
  manualWorkState: string,
  pageVisible: boolean,
  idleMinutes: number,
  minutesSinceLastBreak: number,
): WorkStateInference {
  if (!pageVisible) {
    return { workState: "away", confidence: "medium", summary: "页面已进入后台，Agent 暂停久坐打扰。" };
  }
  if (manualWorkState === "meeting") {
    return { workState: "meeting", confidence: "high", summary: "手动标记为会议，恢复动作会延后到会议后。" };
  }
  if (manualWorkState === "nap_or_rest") {
    return { workState: "nap_or_rest", confidence: "high", summary: "手动标记为休息，Agent 只保留轻提示。" };
  }
  if (manualWorkState === "away" || idleMinutes >= awayIdleMinutes) {
    return {
      workState: "away",
      confidence: manualWorkState === "away" ? "high" : "medium",
      summary: "近期没有检测到输入活动，先判断为离开。",
    };
  }
  if (manualWorkState === "focused_working" || minutesSinceLastBreak >= focusedBreakMinutes) {
    return { workState: "focused_working", confidence: "medium", summary: "检测到连续工作时长较长，优先安排低打扰恢复。" };
  }
  return { workState: "active_working", confidence: "medium", summary: "检测到常规输入活动，按普通工作节奏提醒。" };
}

type SignalInput = Pick<
  SensingSnapshot,
  "adapter" | "pageVisible" | "idleMinutes" | "minutesSinceStand" | "activeWindowCategory"
>;

/** The display rows; the window-type row only when a category is known. */
export function buildSignals(snapshot: SignalInput): SensingSignal[] {
  const desktop = snapshot.adapter === "desktop";
  const signals: SensingSignal[] = [
    {
      id: "page",
      label: "页面状态",
      value: snapshot.pageVisible ? "前台" : "后台",
      status: snapshot.pageVisible ? "ok" : "quiet",
    },
    {
      id: "idle",
      label: desktop ? "系统空闲" : "输入空闲",
      value: `${snapshot.idleMinutes}m`,
      status: snapshot.idleMinutes >= awayIdleMinutes ? "quiet" : "ok",
    },
    {
      id: "stand",
      label: "站立间隔",
      value: `${snapshot.minutesSinceStand}m`,
      status: snapshot.minutesSinceStand >= standWatchMinutes ? "watch" : "ok",
    },
  ];
  const category = snapshot.activeWindowCategory;
  if (category) {
    signals.push({ id: "active-window", label: "窗口类型", value: category, status: category === "meeting" ? "quiet" : "ok" });
  }
  signals.push({ id: "adapter", label: "采集层", value: desktop ? "Desktop" : "Browser", status: "quiet" });
  return signals;
}

/**
 * Derives the snapshot. Every difference is taken from `sensingClock`, so the
 * minutes advance only when the clock is refreshed or input is recorded.
 */
export function deriveSensingSnapshot(
  state: SensingState,
  pageVisible: boolean,
  nativeSnapshot: NativeSensingSnapshot | null,
  sensingClock: number,
): SensingSnapshot {
  const nativeIdle = nativeSnapshot?.idleMs;
  const idleMinutes =
    typeof nativeIdle === "number" ? wholeMinutes(nativeIdle) : wholeMinutes(sensingClock - state.lastInputAt);
  const minutesSinceLastBreak = wholeMinutes(sensingClock - state.lastBreakAt);
  const minutesSinceStand = wholeMinutes(sensingClock - state.lastStandAt);
  const activeMinutes = wholeMinutes(sensingClock - state.sessionStartedAt);
  const category = nativeSnapshot?.activeWindow?.category;
  const activeWindowCategory = typeof category === "string" ? category : null;
  // Inside the host a hidden document is only a minimised or covered window:
  // presence then comes from the system idle time, not from the page.
  const presentAsVisible = nativeSnapshot ? true : pageVisible;
  const inference = inferWorkState(state.manualWorkState, presentAsVisible, idleMinutes, minutesSinceLastBreak);
  const adapter: SensingAdapter = nativeSnapshot ? "desktop" : "browser";
  const base = {
    adapter,
    confidence: inference.confidence,
    workState: inference.workState,
    minutesSinceLastBreak,
    minutesSinceStand,
    idleMinutes,
    activeMinutes,
    activeWindowCategory,
    pageVisible,
    summary: inference.summary,
  };
  return { ...base, signals: buildSignals(base) };
}

/** Input events, a visible page and manual choices all count as input. */
export function noteInput(state: SensingState, now: number): SensingState {
  return { ...state, lastInputAt: now };
}

export function withManualWorkState(state: SensingState, now: number, workState: ManualWorkState): SensingState {
  return { ...state, lastInputAt: now, manualWorkState: workState };
}

/** An explicit completion is a break; only "stand-break" is also a stand. */
export function withRoutineCompleted(state: SensingState, now: number, routineId: string): SensingState {
  return {
    ...state,
    lastInputAt: now,
    lastBreakAt: now,
    lastStandAt: routineId === "stand-break" ? now : state.lastStandAt,
    manualWorkState: "active_working",
  };
}

/** True when an absence of `ms` counts as a break of its own. */
export function isNaturalBreak(ms: number): boolean {
  return ms >= naturalBreakMinutes * minuteMs;
}

/** Time away was a break and a stand: both restart when activity resumed. Never moved backwards. */
export function withNaturalBreak(state: SensingState, resumedAt: number): SensingState {
  return {
    ...state,
    lastBreakAt: Math.max(state.lastBreakAt, resumedAt),
    lastStandAt: Math.max(state.lastStandAt, resumedAt),
  };
}
