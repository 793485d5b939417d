import { thresholdsFor, type ReminderIntensity } from "./intensity";
import type { WorkState } from "./workState";

export type InterruptPolicy = "pause" | "suppress" | "queue_recovery" | "quiet_prompt" | "guide_now";
export type DecisionTone = "paused" | "suppressed" | "rest" | "gentle" | "normal";

/** What a decision is made from; the member order is the order sent to the service. */
export interface DecisionInput {
  anonymousDeviceId: string;
  workState: WorkState;
  minutesSinceLastBreak: number;
  minutesSinceStand: number;
  snoozesToday: number;
  completedToday: number;
  reminderIntensity: ReminderIntensity;
  remindersPaused: boolean;
}

/**
 * A decision. Decisions from the service are used unchanged, so policy, tone
 * and routine may hold values outside the known sets.
 */
export interface AgentDecision {
  interruptPolicy: InterruptPolicy | string;
  recommendedRoutineId: string | null;
  headline: string;
  reason: string;
  tone: DecisionTone | string;
  nextStandMinutes: number;
}

/** Only these two policies run the routine player and notify. */
export function isPromptingPolicy(policy: string): boolean {
  return policy === "guide_now" || policy === "quiet_prompt";
}

function decision(
  interruptPolicy: InterruptPolicy,
  recommendedRoutineId: string | null,
  headline: string,
  reason: string,
  tone: DecisionTone,
  nextStandMinutes: number,
): AgentDecision {
  return { interruptPolicy, recommendedRoutineId, headline, reason, tone, nextStandMinutes };
}

/** The local decision rules: the first rule that matches decides. */
export function decideLocally(input: DecisionInput): AgentDecision {
  const { standMinutes, breakMinutes } = thresholdsFor(input.reminderIntensity);
  const minutesToStand = Math.max(0, standMinutes - input.minutesSinceStand);

  if (input.remindersPaused) {
    return decision("pause", null, "提醒已暂停", "暂停结束前不触发久坐提醒。", "paused", 0);
  }
  if (input.workState === "away") {
    return decision("pause", null, "离开时暂停计时", "电脑活动恢复前，不打扰用户。", "paused", 0);
  }
  if (input.workState === "off_work") {
    return decision(
      "pause",
      null,
      "非工作时间保持安静",
      "当前不在设定工作时间内，Agent 不触发久坐提醒。",
      "paused",
      0,
    );
  }
  if (input.workState === "meeting") {
    return decision(
      "suppress",
      "meeting-recovery",
      "会议中暂不打扰",
      "会议结束后再启动恢复动作。",
      "suppressed",
      minutesToStand,
    );
  }
  if (input.workState === "nap_or_rest") {
    return decision(
      "queue_recovery",
      "meeting-recovery",
      "休息后安排恢复",
      "下一次提醒会使用轻柔恢复动作，而不是强打断。",
      "rest",
      0,
    );
  }
  if (input.snoozesToday >= 3) {
    return decision(
      "quiet_prompt",
      "focus-reset",
      "已选择短动作",
      "近期跳过较多，先用更短的引导动作降低打扰。",
      "gentle",
      minutesToStand,
    );
  }
  if (input.minutesSinceStand >= standMinutes) {
    return decision("guide_now", "stand-break", "建议站起来活动", "本次久坐时长已经超过站立活动阈值。", "normal", 0);
  }
  if (
    input.minutesSinceLastBreak >= breakMinutes ||
    (input.workState === "focused_working" && input.reminderIntensity !== "gentle")
  ) {
    return decision(
      "quiet_prompt",
      "focus-reset",
      "建议专注恢复",
      "长时间专注后，适合做眼睛、颈部和肩部恢复。",
      "gentle",
      minutesToStand,
    );
  }
  return decision(
    "quiet_prompt",
    "focus-reset",
    "可以做轻量恢复",
    "在疲劳明显前，先做一次低打扰恢复动作。",
    "normal",
    minutesToStand,
  );
}
