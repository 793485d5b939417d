import type { LocalStore } from "./localStore";
import { storeKeys } from "./storeKeys";

/** The pause choices in the order offered; `minutes` null means until the end of the local day. */
export const pauseChoices: readonly { id: "30m" | "2h" | "today"; label: string; minutes: number | null }[] = [
  { id: "30m", label: "30 分钟", minutes: 30 },
  { id: "2h", label: "2 小时", minutes: 120 },
  { id: "today", label: "今天", minutes: null },
];

export const resumeLabel = "恢复";

/** A stored pause end that is not a finite moment later than now means no pause. */
export function loadPauseUntil(store: LocalStore | null, now: number): number | null {
  if (!store) return null;
  const text = store.getItem(storeKeys.reminderPauseUntil);
  // A missing key reads as 0; an empty or non-numeric text is not a number.
  const value = text === null ? 0 : text.trim() === "" ? Number.NaN : Number(text);
  return Number.isFinite(value) && value > now ? value : null;
}

export function savePauseUntil(store: LocalStore | null, moment: number): void {
  store?.setItem(storeKeys.reminderPauseUntil, String(moment));
}

export function clearPauseUntil(store: LocalStore | null): void {
  store?.removeItem(storeKeys.reminderPauseUntil);
}

/** 23:59:59.999 of the local day that holds `now`. */
export function endOfToday(now: number): number {
  const end = new Date(now);
  end.setHours(23, 59, 59, 999);
  return end.getTime();
}

/** Where a pause choice ends: the end of the local day, or `minutes` from now. */
export function pauseEnd(now: number, minutes: number | null): number {
  return minutes === null ? endOfToday(now) : now + minutes * 60_000;
}

export function isPaused(pauseUntil: number | null, now: number): boolean {
  return pauseUntil !== null && pauseUntil > now;
}
