import { describe, expect, it } from "vitest";
import { memoryStore } from "./localStore";
import {
  defaultWorkHours,
  isWithinWorkHours,
  loadWorkHours,
  minuteOfDay,
  normaliseTime,
  saveWorkHours,
  timeToMinutes,
} from "./workHours";

/** A moment at a local wall-clock time, so the cases hold in every time zone. */
function localAt(hours: number, minutes: number, seconds = 0): number {
  return new Date(2026, 5, 16, hours, minutes, seconds).getTime();
}

describe("isWithinWorkHours", () => {
  it.each([
    ["09:00", "18:00", 9, 0, true],
    ["09:00", "18:00", 17, 59, true],
    ["09:00", "18:00", 18, 0, false],
    ["09:00", "18:00", 8, 59, false],
    ["22:00", "06:00", 23, 30, true],
    ["22:00", "06:00", 5, 59, true],
    ["22:00", "06:00", 6, 0, false],
    ["22:00", "06:00", 21, 59, false],
    ["22:00", "06:00", 22, 0, true],
    ["09:00", "09:00", 3, 0, true],
    ["09:00", "09:00", 9, 0, true],
    // 25:99 clamps to 23:59, so only the last minute of the day is before it.
    ["25:99", "06:00", 23, 58, false],
    ["25:99", "06:00", 23, 59, true],
    // An emptied field reads as minute 0 for the rest of the run.
    ["", "18:00", 0, 0, true],
    ["09:00", "", 12, 0, true],
    ["09:00", "", 8, 0, false],
  ])("%s-%s at %d:%d -> %s", (start, end, h, m, expected) => {
    expect(isWithinWorkHours({ enabled: true, start, end }, localAt(h, m))).toBe(expected);
  });

  it("is always true while disabled", () => {
    for (const [h, m] of [[0, 0], [3, 0], [18, 0], [23, 59]] as const) {
      expect(isWithinWorkHours({ enabled: false, start: "09:00", end: "10:00" }, localAt(h, m))).toBe(true);
    }
  });

  it("uses the local time, not UTC", () => {
    const moment = localAt(9, 30, 45);
    expect(minuteOfDay(moment)).toBe(9 * 60 + 30);
  });
});

describe("timeToMinutes and normaliseTime", () => {
  it.each([
    ["09:00", 540],
    ["23:59", 1439],
    ["25:99", 1439],
    ["00:00", 0],
    ["6:5", 365],
    ["7", 0],
    ["", 0],
    ["ab:10", 0],
    ["10:xy", 0],
    ["08:30:15", 510],
    ["1a:2b", 62],
  ])("timeToMinutes(%j) = %d", (text, minutes) => {
    expect(timeToMinutes(text)).toBe(minutes);
  });

  it.each([
    ["09:00", "09:00"],
    ["25:99", "25:99"],
    ["6:00", "X"],
    ["09:000", "X"],
    [" 09:00", "X"],
    ["０９:００", "X"],
    [930, "X"],
    [null, "X"],
  ])("normaliseTime(%j) = %j", (value, expected) => {
    expect(normaliseTime(value, "X")).toBe(expected);
  });
});

describe("stored work hours", () => {
  it.each([
    ["missing", undefined, defaultWorkHours],
    ["empty", "", defaultWorkHours],
    ["unreadable", "{oops", defaultWorkHours],
    ["JSON null", "null", defaultWorkHours],
    ["enabled as text", '{"enabled":"true","start":"08:00","end":"17:00"}', { enabled: false, start: "08:00", end: "17:00" }],
    ["25:99 kept, 6:00 replaced", '{"enabled":true,"start":"25:99","end":"6:00"}', { enabled: true, start: "25:99", end: "18:00" }],
    ["members missing", "{}", defaultWorkHours],
    ["overnight", '{"enabled":true,"start":"22:00","end":"06:00"}', { enabled: true, start: "22:00", end: "06:00" }],
  ])("%s", (_label, text, expected) => {
    const store = memoryStore(text === undefined ? {} : { vessamo_work_hours_v1: text });
    expect(loadWorkHours(store)).toEqual(expected);
  });

  it("saves normalised compact JSON while the caller keeps its own record", () => {
    const store = memoryStore();
    saveWorkHours(store, { enabled: true, start: "", end: "17:30" });
    expect(store.getItem("vessamo_work_hours_v1")).toBe('{"enabled":true,"start":"09:00","end":"17:30"}');
  });

  it("without a store gives the default", () => {
    expect(loadWorkHours(null)).toEqual(defaultWorkHours);
  });
});
