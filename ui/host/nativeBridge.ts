import type { NativeBridge, NotificationResult } from "../agent/ports/hostBridge";
import type { NativeSensingSnapshot } from "../agent/ports/nativeSnapshot";
import { hostBridgeName, type HostWindow } from "./hostWindow";

/** The three wrappers, loaded on first use so that the website never fetches them. */
export interface BridgeModuleLoaders {
  core(): Promise<typeof import("./modules/core")>;
  notification(): Promise<typeof import("./modules/notification")>;
  autostart(): Promise<typeof import("./modules/autostart")>;
}

export const lazyBridgeModules: BridgeModuleLoaders = {
  core: () => import("./modules/core"),
  notification: () => import("./modules/notification"),
  autostart: () => import("./modules/autostart"),
};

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

export function createNativeBridge(win: HostWindow | null, modules: BridgeModuleLoaders = lazyBridgeModules): NativeBridge {
  const inside = () => win !== null && win[hostBridgeName] !== undefined && win[hostBridgeName] !== null;

  return {
    isInsideHost: inside,

    async requestNativeSnapshot() {
      if (!inside() || !win) return null;
      try {
        const { invoke } = await modules.core();
        return ((await invoke(win, "get_native_sensing_snapshot")) ?? null) as NativeSensingSnapshot | null;
      } catch {
        return null;
      }
    },

    async requestNotificationPermission() {
      if (!inside() || !win) return "unavailable";
      try {
        const notification = await modules.notification();
        if ((await notification.isPermissionGranted(win)) === true) return "granted";
        return (await notification.requestPermission(win)) === "granted" ? "granted" : "permission_denied";
      } catch {
        return "unavailable";
      }
    },

    async sendDesktopNotification(title, body, options) {
      if (!inside() || !win) return "unavailable";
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
      if (!inside() || !win) return null;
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
      if (!inside() || !win) return null;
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
