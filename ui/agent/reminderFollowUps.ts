import { saveDailyStats } from "./dailyStats";
import { isPromptingPolicy } from "./decision";
import type { FollowUp, FollowUpContext } from "./followUps";

/** The reminder core's rows of the table: statistics, the decision and the routine player. */
export function createReminderFollowUps(ctx: FollowUpContext): readonly FollowUp[] {
  return [
    {
      name: "saveCounters",
      trigger: (v) => v.counters,
      run: (v) => saveDailyStats(ctx.env.store, ctx.env.clock.now(), v.counters),
    },
    {
      name: "raiseActiveMinutes",
      trigger: (v) => [v.snapshot.minutesSinceLastBreak, v.snapshot.activeMinutes],
      run: (v) => {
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
      run: (v) => {
        if (v.player.actionIndex !== 0) ctx.setPlayer({ actionIndex: 0 });
      },
    },
    {
      name: "decisionCycle",
      trigger: (v) => v.decisionInput,
      run: (v, input) => {
        ctx.set({ currentDecision: v.localDecision });
        ctx.whenCurrent("decisionCycle", input, ctx.env.service.requestDecision(v.decisionInput), (answer) => {
          ctx.set({ currentDecision: answer ?? ctx.view().localDecision });
        });
      },
    },
    {
      name: "selectRecommendedRoutine",
      trigger: (v) => [v.currentDecision.recommendedRoutineId, v.effectiveWorkState],
      run: (v) => {
        const id = v.currentDecision.recommendedRoutineId;
        if (typeof id === "string" && id !== "" && id !== v.player.selectedRoutineId) ctx.setPlayer({ selectedRoutineId: id });
      },
    },
    {
      name: "applyPolicyToPlayer",
      trigger: (v) => [v.currentDecision.interruptPolicy, v.playerView.routine.id, v.playerView.currentIndex],
      run: (v) => {
        ctx.setPlayer({
          remainingSeconds: v.playerView.currentDuration,
          running: isPromptingPolicy(String(v.currentDecision.interruptPolicy)),
        });
      },
    },
    {
      name: "restartTick",
      trigger: (v) => [v.player.actionIndex, v.playerView.currentDuration, v.playerView.routine.actionIds, v.player.running],
      run: (v) => ctx.restartTick(v.player.running),
    },
  ];
}
