import type { HostWindow } from "../hostWindow";
import { invoke } from "./core";

/** The document's own permission state wins once it has left "default". */
export async function isPermissionGranted(win: HostWindow): Promise<boolean | null> {
  const state = win.Notification?.permission;
  if (state !== undefined && state !== "default") return state === "granted";
  return (await invoke(win, "plugin:notification|is_permission_granted")) as boolean | null;
}

/** Goes through the document's notification constructor, which the host has replaced. */
export async function requestPermission(win: HostWindow): Promise<string> {
  const request = win.Notification?.requestPermission;
  if (!request) throw new Error("notifications not available");
  return request.call(win.Notification);
}

export function sendNotification(win: HostWindow, options: { title: string; body: string }): void {
  const Constructor = win.Notification;
  if (!Constructor) throw new Error("notifications not available");
  new Constructor(options.title, options);
}
