import type { NativeSensingSnapshot } from "./nativeSnapshot";

export type PermissionResult = "granted" | "permission_denied" | "unavailable";
/** Why the host held a notification back instead of showing it. */
export type NotificationHold = "meeting" | "full_screen" | "do_not_disturb";
export type NotificationResult =
  | "sent"
  | "permission_missing"
  | "unavailable"
  | "held_meeting"
  | "held_full_screen"
  | "held_do_not_disturb";

export interface NotificationOptions {
  /** Hold the notification while a call, a full-screen program or Do Not Disturb is in front. */
  quietWhenBusy: boolean;
}

/** Everything the interface asks of the desktop host. No operation ever throws. */
export interface NativeBridge {
  isInsideHost(): boolean;
  requestNativeSnapshot(): Promise<NativeSensingSnapshot | null>;
  requestNotificationPermission(): Promise<PermissionResult>;
  sendDesktopNotification(title: string, body: string, options?: NotificationOptions): Promise<NotificationResult>;
  getStartAtLogOn(): Promise<boolean | null>;
  setStartAtLogOn(enabled: boolean): Promise<boolean | null>;
}
