// What the bridge does inside the desktop host. It loads with the first call there,
// so the website, where every call answers at once, never fetches it.
import type { NativeBridge, NotificationResult } from "../agent/ports/hostBridge";
import type { NativeSensingSnapshot } from "../agent/ports/nativeSnapshot";
import type { HostWindow } from "./hostWindow";
import type { BridgeModuleLoaders } from "./nativeBridge";

export type HostCalls = Omit<NativeBridge, "isInsideHost">;

/** A hold whose reason this interface does not know still counts as not shown. */
function heldResult(reason: string | null): NotificationResult {
  switch (reason) {
    case "meeting":
      return "held_meeting";
    case "full_screen":
      return "held_full_screen";
    case "do_not_disturb":
      return "held_do_not_disturb";
    default:
      return "unavailable";
  }
}

/** The bridge's calls inside the host; none ever throws. */
export function createHostCalls(win: HostWindow, modules: BridgeModuleLoaders): HostCalls {
  return {
    async requestNativeSnapshot() {
      try {
        const { invoke } = await modules.core();
        return ((await invoke(win, "get_native_sensing_snapshot")) ?? null) as NativeSensingSnapshot | null;
      } catch {
        return null;
      }
    },

    async requestNotificationPermission() {
      try {
        const notification = await modules.notification();
        if ((await notification.isPermissionGranted(win)) === true) return "granted";
        return (await notification.requestPermission(win)) === "granted" ? "granted" : "permission_denied";
      } catch {
        return "unavailable";
      }
    },

    async sendDesktopNotification(title, body, options) {
      try {
        const notification = await modules.notification();
        if ((await notification.isPermissionGranted(win)) !== true) return "permission_missing";
        const answer = await notification.sendNotification(win, { title, body, ...options });
        return answer.shown ? "sent" : heldResult(answer.held);
      } catch {
        return "unavailable";
      }
    },

    async getStartAtLogOn() {
      try {
        const autostart = await modules.autostart();
        const enabled = await autostart.isEnabled(win);
        return typeof enabled === "boolean" ? enabled : null;
      } catch {
        return null;
      }
    },

    // Answers the state actually reached, not the state asked for.
    async setStartAtLogOn(enabled) {
      try {
        const autostart = await modules.autostart();
        if (enabled) await autostart.enable(win);
        else await autostart.disable(win);
        const reached = await autostart.isEnabled(win);
        return typeof reached === "boolean" ? reached : null;
      } catch {
        return null;
      }
    },
  };
}
