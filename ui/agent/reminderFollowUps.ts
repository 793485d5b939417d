import { activeMinutesToday, saveDailyStats, todayKey } from "./dailyStats";
import { isPromptingPolicy } from "./decision";
import type { FollowUp, FollowUpContext } from "./followUps";

/** The reminder core's rows of the table: statistics, the decision and the routine player. */
export function createReminderFollowUps(ctx: FollowUpContext): readonly FollowUp[] {
  return [
    {
      name: "saveCounters",
      trigger: (v) => v.counters,
      run: (v) => {
        // Counters of a day that has just ended are never written under the new
        // day's date; the next change starts the new day from its own record.
        if (todayKey(v.now) === v.countersDay) saveDailyStats(ctx.env.store, v.now, v.counters);
      },
    },
    {
      name: "raiseActiveMinutes",
      trigger: (v) => [v.snapshot.minutesSinceLastBreak, activeMinutesToday(v.activeMsToday, v.now), v.countersDay],
      run: (v) => {
        const { totalActiveMinutes, longestActiveSessionMinutes } = v.counters;
        // The time with activity today, not the minutes since sensing began,
        // which run on across days.
        const total = activeMinutesToday(v.activeMsToday, v.now);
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
      trigger: (v) => [v.player.actionIndex, v.playerView.currentDuration, v.playerView.routine.actionIds, v.player.running, v.painting],
      run: (v) => ctx.restartTick(v.player.running, v.painting),
    },
  ];
}
