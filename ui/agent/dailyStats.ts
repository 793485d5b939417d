import type { LocalStore } from "./localStore";
import { storeKeys } from "./storeKeys";

/** The counters of one UTC day. */
export interface DailyStats {
  date: string;
  completed: number;
  snoozed: number;
  totalActiveMinutes: number;
  longestActiveSessionMinutes: number;
  standBreaksCompleted: number;
}

export type DailyCounts = Omit<DailyStats, "date">;

const countFields = [
  "completed",
  "snoozed",
  "totalActiveMinutes",
  "longestActiveSessionMinutes",
  "standBreaksCompleted",
] as const satisfies readonly (keyof DailyCounts)[];

/** The statistics day is the UTC date, not the local one. */
export function todayKey(now: number): string {
  return new Date(now).toISOString().slice(0, 10);
}

const dayMs = 86_400_000;

/** The moment the UTC day of `now` began. */
export function utcDayStart(now: number): number {
  return Math.floor(now / dayMs) * dayMs;
}

/**
 * Adds the part of the interval from `from` to `to` that lies within the UTC
 * day of `to` to `activeMs`: time before midnight belongs to the day before.
 */
export function addActiveTime(activeMs: number, from: number, to: number): number {
  const start = Math.max(from, utcDayStart(to));
  return to > start ? activeMs + (to - start) : activeMs;
}

/** Today's active minutes, never more than the minutes the UTC day has run. */
export function activeMinutesToday(activeMs: number, now: number): number {
  return Math.max(0, Math.min(Math.floor(activeMs / 60_000), Math.floor((now - utcDayStart(now)) / 60_000)));
}

/** A non-negative whole number from a JSON value; anything but a finite number counts as 0. */
export function toCount(value: unknown): number {
  return typeof value === "number" && Number.isFinite(value) ? Math.max(0, Math.floor(value)) : 0;
}

export function freshDailyStats(now: number): DailyStats {
  return {
    date: todayKey(now),
    completed: 0,
    snoozed: 0,
    totalActiveMinutes: 0,
    longestActiveSessionMinutes: 0,
    standBreaksCompleted: 0,
  };
}

/** Today's record; another day's record, or anything unreadable, gives zeros. */
export function loadDailyStats(store: LocalStore | null, now: number): DailyStats {
  const fresh = freshDailyStats(now);
  const text = store?.getItem(storeKeys.dailyStats);
  if (!text) return fresh;
  let parsed: unknown;
  try {
    parsed = JSON.parse(text);
  } catch {
    return fresh;
  }
  if (typeof parsed !== "object" || parsed === null) return fresh;
  const record = parsed as Record<string, unknown>;
  if (record.date !== fresh.date) return fresh;
  const stats: DailyStats = { ...fresh };
  for (const field of countFields) stats[field] = toCount(record[field]);
  return stats;
}

/**
 * Stores today's record with the given counts merged over today's stored ones,
 * so that a partial patch never wipes the counts it does not name.
 */
export function saveDailyStats(store: LocalStore | null, now: number, patch: Partial<Record<keyof DailyCounts, number | null>>): void {
  if (!store) return;
  const current = loadDailyStats(store, now);
  const record: DailyStats = { ...current, date: todayKey(now) };
  for (const field of countFields) {
    const value = patch[field];
    record[field] = toCount(value === undefined || value === null ? current[field] : value);
  }
  try {
    store.setItem(storeKeys.dailyStats, JSON.stringify(record));
  } catch {
    // A refused write leaves the in-memory counters in force.
  }
}

export function clearDailyStats(store: LocalStore | null): void {
  store?.removeItem(storeKeys.dailyStats);
}
