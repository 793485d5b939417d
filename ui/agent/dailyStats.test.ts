import { describe, expect, it } from "vitest";
import { activeMinutesToday, addActiveTime, clearDailyStats, freshDailyStats, loadDailyStats, saveDailyStats, toCount, todayKey } from "./dailyStats";
import { memoryStore } from "./localStore";

// 2026-06-16 15:30 UTC is already the 17th in Shanghai: the day key must stay UTC.
const now = Date.UTC(2026, 5, 16, 15, 30);
const yesterday = now - 24 * 3600_000;

function stored(record: object) {
  return memoryStore({ vessamo_daily_stats_v1: JSON.stringify(record) });
}

describe("todayKey and toCount", () => {
  it("uses the UTC date", () => {
    expect(todayKey(now)).toBe("2026-06-16");
    expect(todayKey(Date.UTC(2026, 5, 16, 23, 59, 59, 999))).toBe("2026-06-16");
    expect(todayKey(Date.UTC(2026, 5, 17, 0, 0))).toBe("2026-06-17");
  });

  it.each([
    [5, 5],
    [3.7, 3],
    [-2, 0],
    [0, 0],
    ["5", 0],
    [true, 0],
    [null, 0],
    [undefined, 0],
    [Number.NaN, 0],
    [Number.POSITIVE_INFINITY, 0],
  ])("toCount(%j) = %d", (value, expected) => {
    expect(toCount(value)).toBe(expected);
  });
});

describe("loadDailyStats", () => {
  it.each([
    ["missing", memoryStore()],
    ["empty", memoryStore({ vessamo_daily_stats_v1: "" })],
    ["unreadable", memoryStore({ vessamo_daily_stats_v1: "{" })],
    ["JSON null", memoryStore({ vessamo_daily_stats_v1: "null" })],
    ["a number", memoryStore({ vessamo_daily_stats_v1: "7" })],
    ["yesterday's record", stored({ date: todayKey(yesterday), completed: 4 })],
    ["a later day's record", stored({ date: "2026-06-17", completed: 4 })],
    ["no date", stored({ completed: 4 })],
    ["a date that is not text", stored({ date: 20260616, completed: 4 })],
  ])("%s loads as a zero record for today", (_label, store) => {
    expect(loadDailyStats(store, now)).toEqual(freshDailyStats(now));
  });

  it("passes today's counts through toCount", () => {
    const store = stored({ date: "2026-06-16", completed: "5", snoozed: 3.7, totalActiveMinutes: -2, standBreaksCompleted: 2 });
    expect(loadDailyStats(store, now)).toEqual({
      date: "2026-06-16",
      completed: 0,
      snoozed: 3,
      totalActiveMinutes: 0,
      longestActiveSessionMinutes: 0,
      standBreaksCompleted: 2,
    });
    expect(loadDailyStats(null, now)).toEqual(freshDailyStats(now));
  });
});

describe("saveDailyStats", () => {
  const today = { date: "2026-06-16", completed: 2, snoozed: 1, totalActiveMinutes: 80, longestActiveSessionMinutes: 74, standBreaksCompleted: 1 };

  it("merges a partial patch over today's stored counts, in member order", () => {
    const store = stored(today);
    saveDailyStats(store, now, { snoozed: 2 });
    expect(store.getItem("vessamo_daily_stats_v1")).toBe(
      '{"date":"2026-06-16","completed":2,"snoozed":2,"totalActiveMinutes":80,"longestActiveSessionMinutes":74,"standBreaksCompleted":1}',
    );
  });

  it("writes a zero as a value, and ignores null members", () => {
    const store = stored(today);
    saveDailyStats(store, now, { completed: 0, snoozed: null });
    expect(loadDailyStats(store, now)).toMatchObject({ completed: 0, snoozed: 1 });
  });

  it("on a new UTC day keeps only the patch and writes the new date", () => {
    const store = stored({ ...today, date: todayKey(yesterday) });
    saveDailyStats(store, now, { snoozed: 1 });
    expect(loadDailyStats(store, now)).toEqual({ ...freshDailyStats(now), snoozed: 1 });
  });

  it("stores whatever day the counts were gathered on under today's date", () => {
    const store = memoryStore();
    saveDailyStats(store, now, { completed: 9.9, snoozed: -1 });
    expect(JSON.parse(store.getItem("vessamo_daily_stats_v1")!)).toMatchObject({ date: "2026-06-16", completed: 9, snoozed: 0 });
  });

  it("is harmless without a store and cleared by clearDailyStats", () => {
    expect(() => saveDailyStats(null, now, { completed: 1 })).not.toThrow();
    const store = stored(today);
    clearDailyStats(store);
    expect(store.keys()).toEqual([]);
  });
});

describe("active time within the UTC day", () => {
  const midnight = Date.UTC(2026, 5, 17, 0, 0, 0);
  it.each([
    { name: "an interval within the day", from: midnight + 60_000, to: midnight + 90_000, added: 30_000 },
    { name: "an interval across midnight counts from midnight", from: midnight - 30_000, to: midnight + 10_000, added: 10_000 },
    { name: "an interval that ends at midnight belongs to the new day with nothing in it", from: midnight - 30_000, to: midnight, added: 0 },
  ])("$name", ({ from, to, added }) => {
    expect(addActiveTime(1_000, from, to)).toBe(1_000 + added);
  });

  it.each([
    { name: "whole minutes", activeMs: 90_500, now: midnight + 10 * 60_000, minutes: 1 },
    { name: "never more than the day has run", activeMs: 5_000 * 60_000, now: midnight + 2 * 60 * 60_000 + 59_999, minutes: 120 },
  ])("today's active minutes: $name", ({ activeMs, now, minutes }) => {
    expect(activeMinutesToday(activeMs, now)).toBe(minutes);
  });
});
