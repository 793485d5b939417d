import { isPromptingPolicy, type AgentDecision } from "../decision";
import type { DomainPart, FollowUpContext } from "../followUps";
import { holdOf } from "../notificationQuiet";
import { startMessages } from "../startMessages";

/** The notification key: one notification per policy, routine and pair of minute counts. */
export function notificationKey(decision: AgentDecision, minutesSinceLastBreak: number, minutesSinceStand: number): string {
  const routine = decision.recommendedRoutineId ?? "null";
  return `${decision.interruptPolicy}:${routine}:${minutesSinceLastBreak}:${minutesSinceStand}`;
}

const atStartOnly = "start";

/**
 * What the desktop edition adds: desktop notifications, start at log-on, the
 * host's sensing snapshot, and the latest installer for the download card. What
 * the user switches on the privacy card is in desktopOperations.ts. Outside the
 * host every bridge call answers "unavailable" and nothing shows.
 */
export function createDesktopDomain(
  ctx: FollowUpContext,
): DomainPart & { start(): void; poll(before: () => void): void } {
  const { env } = ctx;

  function requestNativeSnapshot(before: () => void = () => undefined): void {
    ctx.whenAnswered(env.bridge.requestNativeSnapshot(), (snapshot) => {
      before();
      ctx.receiveNativeSnapshot(snapshot);
    });
  }

  return {
    /** Asks the host for its snapshot at once. */
    start: () => requestNativeSnapshot(),
    /**
     * Asks again; the controller calls it at the sensing poll period, on the sensing
     * clock's own timer. `before` runs in the same change as the answer, just ahead of it.
     */
    poll: requestNativeSnapshot,

    followUps: [
      {
        name: "notify",
        trigger: (v) => [v.currentDecision, v.snapshot.minutesSinceLastBreak, v.snapshot.minutesSinceStand],
        run: (v) => {
          const decision = v.currentDecision;
          if (!isPromptingPolicy(String(decision.interruptPolicy))) {
            // Nothing is asked for now, so nothing is being held either.
            if (v.notificationHold !== null) ctx.set({ notificationHold: null });
            return;
          }
          const key = notificationKey(decision, v.snapshot.minutesSinceLastBreak, v.snapshot.minutesSinceStand);
          if (key === v.lastNotificationKey) return;
          // The key counts as used whether or not anything could be shown.
          ctx.set({ lastNotificationKey: key });
          // What the host answers only tells why nothing was shown; the agent goes on either way.
          ctx.whenAnswered(
            env.bridge.sendDesktopNotification(String(decision.headline), String(decision.reason), {
              quietWhenBusy: v.quietWhenBusy,
            }),
            (result) => ctx.set({ notificationHold: ctx.state().quietWhenBusy ? holdOf(result) : null }),
          );
        },
      },
      {
        name: "loadStartAtLogOn",
        trigger: () => atStartOnly,
        run: (_v, value) => {
          ctx.whenCurrent("loadStartAtLogOn", value, env.bridge.getStartAtLogOn(), (enabled) => {
            if (enabled === true || enabled === false) {
              ctx.set({ autostartEnabled: enabled, autostartMessage: enabled ? startMessages.autostartOn : startMessages.autostartOff });
            }
          });
        },
      },
      {
        name: "loadRelease",
        trigger: () => atStartOnly,
        run: (_v, value) => {
          ctx.whenCurrent("loadRelease", value, env.service.fetchLatestRelease(), (release) => ctx.set({ release }));
        },
      },
    ],
  };
}
