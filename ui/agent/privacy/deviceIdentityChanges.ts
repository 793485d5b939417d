import type { LocalStore } from "../localStore";
import { storeKeys } from "../storeKeys";
import { getDeviceId, type IdSource } from "./deviceIdentity";

// Only the privacy card changes the id or the switch: this loads with its code.

/** Forgets the stored id and stores a new one. */
export function resetDeviceId(store: LocalStore | null, source: IdSource): string {
  store?.removeItem(storeKeys.deviceId);
  return getDeviceId(store, source);
}

export function setEventSyncEnabled(store: LocalStore | null, on: boolean): void {
  store?.setItem(storeKeys.eventSyncEnabled, on ? "true" : "false");
}
