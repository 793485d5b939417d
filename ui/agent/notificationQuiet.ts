import type { LocalStore } from "./localStore";
import type { NotificationHold, NotificationResult } from "./ports/hostBridge";
import { storeKeys } from "./storeKeys";

/** On unless the exact text "false" is stored: holding during calls is the default. */
export function loadQuietWhenBusy(store: LocalStore | null): boolean {
  return store?.getItem(storeKeys.notificationQuietWhenBusy) !== "false";
}

/** Why the host held the notification back, or none when it did not say so. */
export function holdOf(result: NotificationResult): NotificationHold | null {
  switch (result) {
    case "held_meeting":
      return "meeting";
    case "held_full_screen":
      return "full_screen";
    case "held_do_not_disturb":
      return "do_not_disturb";
    default:
      return null;
  }
}
