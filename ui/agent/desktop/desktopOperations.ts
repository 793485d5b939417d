import type { FollowUpContext } from "../followUps";
import type { LocalStore } from "../localStore";
import { storeKeys } from "../storeKeys";
import { desktopMessages } from "./desktopMessages";

export interface DesktopOperations {
  requestNotificationPermission(): void;
  toggleStartAtLogOn(): void;
  setQuietWhenBusy(enabled: boolean): void;
}

/** Written only from the privacy card, so it loads with the card; the agent reads it at start (notificationQuiet.ts). */
export function saveQuietWhenBusy(store: LocalStore | null, enabled: boolean): void {
  store?.setItem(storeKeys.notificationQuietWhenBusy, enabled ? "true" : "false");
}

/** The desktop switches on the privacy card: notification permission, quiet while busy, start at log-on. */
export function createDesktopOperations(ctx: FollowUpContext): DesktopOperations {
  const { env } = ctx;
  return {
    requestNotificationPermission() {
      ctx.whenAnswered(env.bridge.requestNotificationPermission(), (answer) =>
        ctx.set({
          notificationMessage:
            answer === "granted"
              ? desktopMessages.notificationGranted
              : answer === "permission_denied"
                ? desktopMessages.notificationDenied
                : desktopMessages.notificationUnavailable,
        }),
      );
    },
    setQuietWhenBusy(enabled) {
      ctx.change(() => {
        saveQuietWhenBusy(env.store, enabled);
        ctx.set({ quietWhenBusy: enabled, ...(enabled ? {} : { notificationHold: null }) });
      });
    },
    toggleStartAtLogOn() {
      const wanted = ctx.state().autostartEnabled !== true;
      ctx.whenAnswered(env.bridge.setStartAtLogOn(wanted), (answer) =>
        ctx.set({
          autostartEnabled: answer,
          autostartMessage:
            answer === true
              ? desktopMessages.autostartOn
              : answer === false
                ? desktopMessages.autostartTurnedOff
                : desktopMessages.autostartUnavailable,
        }),
      );
    },
  };
}
