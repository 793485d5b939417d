import type { WorkState } from "../agent/workState";
import type { WorkHours } from "../agent/workHours";

/** The status title and nudge of the side panel, by the effective work state. */
export function describeStatus(workState: WorkState | string, minutesSinceLastBreak: number, idleMinutes: number): { title: string; nudge: string } {
  switch (workState) {
    case "active_working":
      return { title: `已工作 ${minutesSinceLastBreak} 分钟`, nudge: "可以做一次肩颈和眼睛恢复。" };
    case "focused_working":
      return { title: `已专注 ${minutesSinceLastBreak} 分钟`, nudge: "Agent 正在平衡专注和恢复时机。" };
    case "off_work":
      return { title: "非工作时间", nudge: "当前不在设定工作时间内，Agent 保持安静。" };
    case "meeting":
      return { title: "会议进行中", nudge: "恢复动作会等会议结束后再提醒。" };
    case "away":
      return { title: idleMinutes > 0 ? `已离开 ${idleMinutes} 分钟` : "已离开", nudge: "久坐计时已暂停。" };
    default:
      return { title: "检测到休息", nudge: "已安排轻柔恢复动作。" };
  }
}

const twoDigits = (value: number) => String(value).padStart(2, "0");

/** "暂停至 HH:MM" in local 24-hour time while a pause is in force, else "未暂停". */
export function formatPauseTime(pauseUntil: number | null, remindersPaused: boolean): string {
  if (!remindersPaused || pauseUntil === null) return "未暂停";
  const end = new Date(pauseUntil);
  return `暂停至 ${twoDigits(end.getHours())}:${twoDigits(end.getMinutes())}`;
}

export function workHoursLine(workHours: WorkHours, withinWorkHours: boolean): string {
  if (!workHours.enabled) return "全天按活动状态提醒";
  return withinWorkHours ? "当前在工作时间内" : "当前非工作时间";
}

/** Whole minutes, a colon, two-digit seconds: 90 gives 1:30. */
export function formatCountdown(remainingSeconds: number): string {
  const seconds = Math.max(0, Math.floor(remainingSeconds));
  return `${Math.floor(seconds / 60)}:${twoDigits(seconds % 60)}`;
}

/** Share of the current action already done, 0 to 100, unrounded. */
export function progressPercent(durationSeconds: number, remainingSeconds: number): number {
  if (!(durationSeconds > 0)) return 0;
  return Math.min(100, Math.max(0, ((durationSeconds - remainingSeconds) / durationSeconds) * 100));
}

export function actionCounter(actionIndex: number, actionCount: number): string {
  return `动作 ${actionIndex + 1} / ${actionCount}`;
}

/** Digit grouping of the user's locale. */
export function groupDigits(value: number): string {
  return new Intl.NumberFormat().format(value);
}
