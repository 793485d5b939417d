import { describe, expect, it } from "vitest";
import { memoryStore } from "../localStore";
import { createDeviceId, getDeviceId, isEventSyncEnabled } from "./deviceIdentity";
import { resetDeviceId, setEventSyncEnabled } from "./deviceIdentityChanges";

const now = 1781575200123;

describe("device id", () => {
  it("takes 24 hex digits of a UUID without hyphens", () => {
    const id = createDeviceId({ randomUUID: () => "0F8FAD5B-d9cb-469f-a165-70867728950e", now: () => now, random: () => 0 });
    expect(id).toBe("vs_0F8FAD5Bd9cb469fa1657086");
    expect(createDeviceId({ randomUUID: () => crypto.randomUUID(), now: () => now, random: Math.random })).toMatch(
      /^vs_[0-9a-f]{24}$/,
    );
  });

  it.each([
    ["no UUID source", null],
    ["a UUID source that throws", () => {
      throw new Error("insecure context");
    }],
  ])("falls back to time and a random fraction with %s", (_label, randomUUID) => {
    const id = createDeviceId({ randomUUID, now: () => now, random: () => 0.75 });
    expect(id).toBe(`vs_${now}_c`);
    const long = createDeviceId({ randomUUID, now: () => now, random: () => 0.123456789 });
    expect(long).toMatch(new RegExp(`^vs_${now}_[0-9a-f]{10}$`));
    expect(long.length).toBe(27);
  });

  it("keeps a stored id of any form, replaces an empty one, and resets to a new stored id", () => {
    let n = 0;
    const source = { randomUUID: () => `${++n}`.padEnd(32, "a"), now: () => now, random: () => 0.5 };
    expect(getDeviceId(memoryStore({ vessamo_device_id: "legacy" }), source)).toBe("legacy");
    const store = memoryStore({ vessamo_device_id: "" });
    const first = getDeviceId(store, source);
    expect(first).toMatch(/^vs_1a{23}$/);
    expect(getDeviceId(store, source)).toBe(first);
    const second = resetDeviceId(store, source);
    expect(second).not.toBe(first);
    expect(store.getItem("vessamo_device_id")).toBe(second);
  });
});

describe("event sync switch", () => {
  it.each([
    [undefined, true],
    ["false", false],
    ["true", true],
    ["FALSE", true],
    ["False", true],
    ["0", true],
    [" false ", true],
  ])("stored %j reads as %s", (stored, expected) => {
    expect(isEventSyncEnabled(memoryStore(stored === undefined ? {} : { vessamo_event_sync_enabled: stored }))).toBe(expected);
  });

  it("stores true and false", () => {
    const store = memoryStore();
    setEventSyncEnabled(store, false);
    expect(store.getItem("vessamo_event_sync_enabled")).toBe("false");
    setEventSyncEnabled(store, true);
    expect(isEventSyncEnabled(store)).toBe(true);
  });
});
