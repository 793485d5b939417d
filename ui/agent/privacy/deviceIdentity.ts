import type { LocalStore } from "../localStore";
import { storeKeys } from "../storeKeys";

/** Where new ids come from: the platform's UUID generator when it has one. */
export interface IdSource {
  randomUUID?: (() => string) | null;
  now: () => number;
  random: () => number;
}

// The id and the switch as the agent reads them at start; what changes them is
// the privacy card's (deviceIdentityChanges.ts) and loads with it.

/** "vs_" and 24 characters: of a UUID without hyphens, or of the time-and-random fallback. */
export function createDeviceId(source: IdSource): string {
  let seed: string | null = null;
  if (source.randomUUID) {
    try {
      seed = source.randomUUID();
    } catch {
      seed = null;
    }
  }
  if (seed === null) {
    const fraction = source.random().toString(16);
    const afterPoint = fraction.includes(".") ? fraction.slice(fraction.indexOf(".") + 1) : "";
    seed = `${source.now()}_${afterPoint}`;
  }
  return `vs_${seed.replace(/-/g, "").slice(0, 24)}`;
}

/** The stored id, used unchanged whatever its form; created and stored when missing or empty. */
export function getDeviceId(store: LocalStore | null, source: IdSource): string {
  const stored = store?.getItem(storeKeys.deviceId);
  if (stored) return stored;
  const id = createDeviceId(source);
  store?.setItem(storeKeys.deviceId, id);
  return id;
}

/** Only the exact text "false" turns event sync off. */
export function isEventSyncEnabled(store: LocalStore | null): boolean {
  return store?.getItem(storeKeys.eventSyncEnabled) !== "false";
}
