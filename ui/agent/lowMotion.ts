import type { LocalStore } from "./localStore";
import { storeKeys } from "./storeKeys";

/** Only the exact text "true" switches low motion on. */
export function loadLowMotion(store: LocalStore | null): boolean {
  return store?.getItem(storeKeys.lowMotionEnabled) === "true";
}

export function saveLowMotion(store: LocalStore | null, enabled: boolean): void {
  store?.setItem(storeKeys.lowMotionEnabled, enabled ? "true" : "false");
}
