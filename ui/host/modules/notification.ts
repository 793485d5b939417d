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

/**
 * Sends the notification request itself, not through the constructor, to learn the
 * host's answer: whether it showed the notification, or why it held it back.
 * Hosts that answer nothing showed it.
 */
export async function sendNotification(
  win: HostWindow,
  options: { title: string; body: string; quietWhenBusy?: boolean },
): Promise<{ shown: boolean; held: string | null }> {
  const answer = (await invoke(win, "plugin:notification|notify", { options })) as { shown?: unknown; held?: unknown } | null;
  if (answer && typeof answer === "object" && answer.shown === false) {
    return { shown: false, held: typeof answer.held === "string" ? answer.held : null };
  }
  return { shown: true, held: null };
}
