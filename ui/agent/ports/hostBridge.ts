import type { NativeSensingSnapshot } from "./nativeSnapshot";

export type PermissionResult = "granted" | "permission_denied" | "unavailable";
export type NotificationResult = "sent" | "permission_missing" | "unavailable";

/** Everything the interface asks of the desktop host. No operation ever throws. */
export interface NativeBridge {
  isInsideHost(): boolean;
  requestNativeSnapshot(): Promise<NativeSensingSnapshot | null>;
  requestNotificationPermission(): Promise<PermissionResult>;
  sendDesktopNotification(title: string, body: string): Promise<NotificationResult>;
  getStartAtLogOn(): Promise<boolean | null>;
  setStartAtLogOn(enabled: boolean): Promise<boolean | null>;
}
