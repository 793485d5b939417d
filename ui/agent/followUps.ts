import { saveDailyStats } from "./dailyStats";
import { isPromptingPolicy, type AgentDecision } from "./decision";
import type { AgentView } from "./agentView";
import type { AgentState } from "./controllerState";
import { panelMessages } from "./controllerState";
import type { RoutinePlayer } from "./routinePlayer";
import type { AgentEnvironment } from "./environment";
import { channelStatusFor, isPayableOrder, walletMessages, type WalletState } from "../service/wallet";

/** What a follow-up may do: read and write state, and hand answers back through the stale-answer guard. */
export interface FollowUpContext {
  env: AgentEnvironment;
  view(): AgentView;
  set(patch: Partial<AgentState>): void;
  setPlayer(patch: Partial<RoutinePlayer>): void;
  setWallet(patch: Partial<WalletState>): void;
  /** Applies an answer only while the named follow-up's trigger still holds `value` and the agent runs. */
  whenCurrent<T>(name: FollowUpName, value: unknown, answer: Promise<T>, apply: (answer: T) => void): void;
  restartTick(running: boolean): void;
  restartOrderPoll(payable: boolean): void;
}

export type FollowUpName =
  | "saveCounters"
  | "raiseActiveMinutes"
  | "resetActionIndex"
  | "decisionCycle"
  | "selectRecommendedRoutine"
  | "notify"
  | "loadStartAtLogOn"
  | "loadRelease"
  | "loadReadiness"
  | "loadBalance"
  | "applyPolicyToPlayer"
  | "restartTick"
  | "pollOrder";

export interface FollowUp {
  name: FollowUpName;
  trigger(view: AgentView): unknown;
  run(ctx: FollowUpContext, view: AgentView, value: unknown): void;
}

/** The notification key: one notification per policy, routine and pair of minute counts. */
export function notificationKey(decision: AgentDecision, minutesSinceLastBreak: number, minutesSinceStand: number): string {
  const routine = decision.recommendedRoutineId ?? "null";
  return `${decision.interruptPolicy}:${routine}:${minutesSinceLastBreak}:${minutesSinceStand}`;
}

const atStartOnly = "start";

/**
 * The follow-ups in the order they run when one change triggers several.
 * Each runs once at start and afterwards whenever its trigger changes by value.
 */
export const followUps: readonly FollowUp[] = [
  {
    name: "saveCounters",
    trigger: (v) => v.counters,
    run: (ctx, v) => saveDailyStats(ctx.env.store, ctx.env.clock.now(), v.counters),
  },
  {
    name: "raiseActiveMinutes",
    trigger: (v) => [v.snapshot.minutesSinceLastBreak, v.snapshot.activeMinutes],
    run: (ctx, v) => {
      const { totalActiveMinutes, longestActiveSessionMinutes } = v.counters;
      const total = Math.max(totalActiveMinutes, v.snapshot.activeMinutes);
      const longest = Math.max(longestActiveSessionMinutes, v.snapshot.minutesSinceLastBreak);
      if (total !== totalActiveMinutes || longest !== longestActiveSessionMinutes) {
        ctx.set({ counters: { ...v.counters, totalActiveMinutes: total, longestActiveSessionMinutes: longest } });
      }
    },
  },
  {
    name: "resetActionIndex",
    trigger: (v) => v.player.selectedRoutineId,
    run: (ctx, v) => {
      if (v.player.actionIndex !== 0) ctx.setPlayer({ actionIndex: 0 });
    },
  },
  {
    name: "decisionCycle",
    trigger: (v) => v.decisionInput,
    run: (ctx, v, input) => {
      ctx.set({ currentDecision: v.localDecision });
      ctx.whenCurrent("decisionCycle", input, ctx.env.service.requestDecision(v.decisionInput), (answer) => {
        ctx.set({ currentDecision: answer ?? ctx.view().localDecision });
      });
    },
  },
  {
    name: "selectRecommendedRoutine",
    trigger: (v) => [v.currentDecision.recommendedRoutineId, v.effectiveWorkState],
    run: (ctx, v) => {
      const id = v.currentDecision.recommendedRoutineId;
      if (typeof id === "string" && id !== "" && id !== v.player.selectedRoutineId) ctx.setPlayer({ selectedRoutineId: id });
    },
  },
  {
    name: "notify",
    trigger: (v) => [v.currentDecision, v.snapshot.minutesSinceLastBreak, v.snapshot.minutesSinceStand],
    run: (ctx, v) => {
      const decision = v.currentDecision;
      if (!isPromptingPolicy(String(decision.interruptPolicy))) return;
      const key = notificationKey(decision, v.snapshot.minutesSinceLastBreak, v.snapshot.minutesSinceStand);
      if (key === v.lastNotificationKey) return;
      // The key counts as used whether or not anything could be shown.
      ctx.set({ lastNotificationKey: key });
      void ctx.env.bridge.sendDesktopNotification(String(decision.headline), String(decision.reason));
    },
  },
  {
    name: "loadStartAtLogOn",
    trigger: () => atStartOnly,
    run: (ctx, _v, value) => {
      ctx.whenCurrent("loadStartAtLogOn", value, ctx.env.bridge.getStartAtLogOn(), (enabled) => {
        if (enabled === true || enabled === false) {
          ctx.set({ autostartEnabled: enabled, autostartMessage: enabled ? panelMessages.autostartOn : panelMessages.autostartOff });
        }
      });
    },
  },
  {
    name: "loadRelease",
    trigger: () => atStartOnly,
    run: (ctx, _v, value) => {
      ctx.whenCurrent("loadRelease", value, ctx.env.service.fetchLatestRelease(), (release) => ctx.set({ release }));
    },
  },
  {
    name: "loadReadiness",
    trigger: (v) => v.wallet.provider,
    run: (ctx, _v, provider) => {
      ctx.whenCurrent("loadReadiness", provider, ctx.env.service.fetchPaymentReadiness(), (readiness) => {
        const wallet = ctx.view().wallet;
        ctx.setWallet({ readiness, paymentMessage: channelStatusFor(readiness, wallet.provider).message });
      });
    },
  },
  {
    name: "loadBalance",
    trigger: (v) => v.deviceId,
    run: (ctx, v, deviceId) => {
      ctx.whenCurrent("loadBalance", deviceId, ctx.env.service.fetchPointBalance(v.deviceId), (balance) => {
        if (balance) ctx.setWallet({ pointBalance: balance.points, balanceMessage: walletMessages.balanceSynced });
        else ctx.setWallet({ balanceMessage: walletMessages.balanceUnavailable });
      });
    },
  },
  {
    name: "applyPolicyToPlayer",
    trigger: (v) => [v.currentDecision.interruptPolicy, v.playerView.routine.id, v.playerView.currentIndex],
    run: (ctx, v) => {
      ctx.setPlayer({
        remainingSeconds: v.playerView.currentDuration,
        running: isPromptingPolicy(String(v.currentDecision.interruptPolicy)),
      });
    },
  },
  {
    name: "restartTick",
    trigger: (v) => [v.player.actionIndex, v.playerView.currentDuration, v.playerView.routine.actionIds, v.player.running],
    run: (ctx, v) => ctx.restartTick(v.player.running),
  },
  {
    name: "pollOrder",
    trigger: (v) => [v.deviceId, v.wallet.currentOrder],
    run: (ctx, v) => ctx.restartOrderPoll(isPayableOrder(v.wallet.currentOrder)),
  },
];
