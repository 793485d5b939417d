// @vitest-environment jsdom
import { describe, expect, it } from "vitest";
import { loadDailyStats, saveDailyStats } from "./dailyStats";
import { loadReminderIntensity } from "./intensity";
import { memoryStore, openDocumentStore, webStorageStore, type LocalStore } from "./localStore";
import { loadLowMotion } from "./lowMotion";
import { loadPauseUntil } from "./pause";
import { defaultSensingState, loadSensingState } from "./sensing";
import { hasStorePrefix, storeKeys } from "./storeKeys";
import { defaultWorkHours, loadWorkHours } from "./workHours";
import { getDeviceId, isEventSyncEnabled } from "./privacy/deviceIdentity";

const now = Date.UTC(2026, 5, 16, 8, 0);
const ids = { randomUUID: () => "0f8fad5b-d9cb-469f-a165-70867728950e", now: () => now, random: () => 0.5 };

/** What every key of the store reads as, through its own reader. */
function readAll(store: LocalStore) {
  return {
    deviceId: getDeviceId(store, ids),
    eventSync: isEventSyncEnabled(store),
    daily: loadDailyStats(store, now),
    lowMotion: loadLowMotion(store),
    pause: loadPauseUntil(store, now),
    intensity: loadReminderIntensity(store),
    sensing: loadSensingState(store, now),
    workHours: loadWorkHours(store),
  };
}

const defaults = {
  deviceId: "vs_0f8fad5bd9cb469fa1657086",
  eventSync: true,
  daily: { date: "2026-06-16", completed: 0, snoozed: 0, totalActiveMinutes: 0, longestActiveSessionMinutes: 0, standBreaksCompleted: 0 },
  lowMotion: false,
  pause: null,
  intensity: "standard",
  sensing: defaultSensingState(now),
  workHours: defaultWorkHours,
};

describe("every key of the store turns bad values into its default", () => {
  it.each([
    ["an empty store", {}],
    [
      "bad values everywhere",
      {
        [storeKeys.deviceId]: "",
        [storeKeys.eventSyncEnabled]: "FALSE",
        [storeKeys.dailyStats]: "[]",
        [storeKeys.lowMotionEnabled]: "TRUE",
        [storeKeys.reminderPauseUntil]: "NaN",
        [storeKeys.reminderIntensity]: "Gentle",
        [storeKeys.sensing]: '{"sessionStartedAt":"1"}',
        [storeKeys.workHours]: "not json",
      },
    ],
    [
      "other bad values",
      {
        [storeKeys.eventSyncEnabled]: " false",
        [storeKeys.dailyStats]: '{"date":"1999-01-01","completed":3}',
        [storeKeys.lowMotionEnabled]: "yes",
        [storeKeys.reminderPauseUntil]: "",
        [storeKeys.reminderIntensity]: "",
        [storeKeys.sensing]: "null",
        [storeKeys.workHours]: "null",
      },
    ],
  ])("%s", (_label, entries) => {
    expect(readAll(memoryStore(entries))).toEqual(defaults);
  });

  it("reads good values as stored", () => {
    const store = memoryStore({
      [storeKeys.deviceId]: "legacy-id",
      [storeKeys.eventSyncEnabled]: "false",
      [storeKeys.lowMotionEnabled]: "true",
      [storeKeys.reminderPauseUntil]: String(now + 1000),
      [storeKeys.reminderIntensity]: "strict",
    });
    expect(readAll(store)).toMatchObject({
      deviceId: "legacy-id",
      eventSync: false,
      lowMotion: true,
      pause: now + 1000,
      intensity: "strict",
    });
  });

  it("every key carries the prefix", () => {
    expect(Object.values(storeKeys).every(hasStorePrefix)).toBe(true);
    expect(hasStorePrefix("other_key")).toBe(false);
  });
});

describe("the Web Storage store", () => {
  it("persists through the document's local storage and lists its keys", () => {
    localStorage.clear();
    const store = openDocumentStore(window)!;
    store.setItem("vessamo_a", "1");
    store.setItem("unrelated", "2");
    expect(localStorage.getItem("vessamo_a")).toBe("1");
    expect(store.keys().sort()).toEqual(["unrelated", "vessamo_a"]);
    store.removeItem("vessamo_a");
    store.removeItem("never-there");
    expect(store.keys()).toEqual(["unrelated"]);
  });

  it("survives a storage that refuses every call", () => {
    const refusing = new Proxy({} as Storage, {
      get() {
        throw new DOMException("denied", "SecurityError");
      },
    });
    const store = webStorageStore(refusing);
    expect(store.getItem("vessamo_x")).toBeNull();
    expect(() => store.setItem("vessamo_x", "1")).not.toThrow();
    expect(() => store.removeItem("vessamo_x")).not.toThrow();
    expect(store.keys()).toEqual([]);
    expect(() => saveDailyStats(store, now, { completed: 1 })).not.toThrow();
    expect(openDocumentStore(undefined)).toBeNull();
  });
});
