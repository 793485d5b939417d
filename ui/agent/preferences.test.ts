import { describe, expect, it } from "vitest";
import { loadReminderIntensity, thresholdsFor } from "./intensity";
import { memoryStore, type LocalStore } from "./localStore";
import { loadLowMotion, saveLowMotion } from "./lowMotion";
import { saveQuietWhenBusy } from "./desktop/desktopOperations";
import { loadQuietWhenBusy } from "./notificationQuiet";
import { clearPauseUntil, endOfToday, isPaused, loadPauseUntil, pauseChoices, pauseEnd, savePauseUntil } from "./pause";

const now = new Date(2026, 5, 16, 10, 0, 0, 0).getTime();

describe("reminder intensity", () => {
  it.each([
    [undefined, "standard"],
    ["gentle", "gentle"],
    ["strict", "strict"],
    ["standard", "standard"],
    ["Strict", "standard"],
    ["STRICT", "standard"],
    [" gentle", "standard"],
    ["", "standard"],
  ])("stored %j reads as %s", (stored, expected) => {
    const store = memoryStore(stored === undefined ? {} : { vessamo_reminder_intensity: stored });
    expect(loadReminderIntensity(store)).toBe(expected);
  });

  it("maps to its thresholds, anything else to standard", () => {
    expect(thresholdsFor("gentle")).toEqual({ breakMinutes: 90, standMinutes: 75 });
    expect(thresholdsFor("standard")).toEqual({ breakMinutes: 70, standMinutes: 60 });
    expect(thresholdsFor("strict")).toEqual({ breakMinutes: 45, standMinutes: 45 });
    expect(thresholdsFor("loud")).toEqual({ breakMinutes: 70, standMinutes: 60 });
    expect(loadReminderIntensity(null)).toBe("standard");
  });
});

describe("pause", () => {
  it.each([
    ["missing", undefined, null],
    ["empty", "", null],
    ["blank", "  ", null],
    ["not a number", "soon", null],
    ["infinite", "Infinity", null],
    ["already passed", String(now - 1), null],
    ["exactly now", String(now), null],
    ["later", String(now + 1), now + 1],
  ])("%s", (_label, stored, expected) => {
    const store = memoryStore(stored === undefined ? {} : { vessamo_reminder_pause_until: stored });
    expect(loadPauseUntil(store, now)).toBe(expected);
  });

  it("30 minutes from 10:00 ends at 10:30, when reminders are no longer paused", () => {
    const thirty = pauseChoices.find((c) => c.id === "30m")!;
    const end = pauseEnd(now, thirty.minutes);
    expect(new Date(end).getHours()).toBe(10);
    expect(new Date(end).getMinutes()).toBe(30);
    expect(isPaused(end, end - 1)).toBe(true);
    expect(isPaused(end, end)).toBe(false);
  });

  it("'today' ends at 23:59:59.999 local time of the same day", () => {
    const end = pauseEnd(now, null);
    expect(end).toBe(endOfToday(now));
    const d = new Date(end);
    expect([d.getFullYear(), d.getMonth(), d.getDate(), d.getHours(), d.getMinutes(), d.getSeconds(), d.getMilliseconds()]).toEqual([
      2026, 5, 16, 23, 59, 59, 999,
    ]);
  });

  it("saves the decimal text and clears the key", () => {
    const store = memoryStore();
    savePauseUntil(store, now + 5);
    expect(store.getItem("vessamo_reminder_pause_until")).toBe(String(now + 5));
    clearPauseUntil(store);
    expect(store.keys()).toEqual([]);
    expect(loadPauseUntil(null, now)).toBeNull();
  });
});

describe("low motion", () => {
  it.each([
    [undefined, false],
    ["true", true],
    ["TRUE", false],
    ["True", false],
    ["1", false],
    ["false", false],
  ])("stored %j reads as %s", (stored, expected) => {
    const store = memoryStore(stored === undefined ? {} : { vessamo_low_motion_enabled: stored });
    expect(loadLowMotion(store)).toBe(expected);
  });

  it("round-trips through the store", () => {
    const store: LocalStore = memoryStore();
    saveLowMotion(store, true);
    expect(store.getItem("vessamo_low_motion_enabled")).toBe("true");
    saveLowMotion(store, false);
    expect(loadLowMotion(store)).toBe(false);
  });
});

describe("quiet while busy", () => {
  it.each([
    [undefined, true],
    ["true", true],
    ["false", false],
    ["FALSE", true],
    ["0", true],
  ])("the stored text %s reads as %s: only an explicit false turns holding off", (stored, expected) => {
    const store = memoryStore(stored === undefined ? {} : { vessamo_notification_quiet_when_busy: stored });
    expect(loadQuietWhenBusy(store)).toBe(expected);
  });

  it("keeps the choice under its prefixed key, and on without a store", () => {
    const store = memoryStore({});
    saveQuietWhenBusy(store, false);
    expect(store.getItem("vessamo_notification_quiet_when_busy")).toBe("false");
    saveQuietWhenBusy(store, true);
    expect(loadQuietWhenBusy(store)).toBe(true);
    expect(loadQuietWhenBusy(null)).toBe(true);
  });
});
