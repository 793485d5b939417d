import { intensityChoices } from "../agent/intensity";
import { pauseChoices, resumeLabel } from "../agent/pause";
import type { ManualWorkState } from "../agent/workState";
import { routines } from "../content/routines";
import { useAgentView, useController } from "./agentContext";
import { describeStatus, formatPauseTime, workHoursLine } from "./displayRules";
import { ValueTiles } from "./ValueTiles";
import { Activity, CalendarClock, ChevronRight, Coffee, HeartPulse, Moon, routineIcons } from "./icons";
import "./SidePanel.css";

export const workStateOptions: readonly { id: ManualWorkState; label: string; icon: typeof Activity }[] = [
  { id: "active_working", label: "工作", icon: Activity },
  { id: "focused_working", label: "专注", icon: HeartPulse },
  { id: "meeting", label: "会议", icon: CalendarClock },
  { id: "away", label: "离开", icon: Coffee },
  { id: "nap_or_rest", label: "休息", icon: Moon },
];

function StateBlock() {
  const { workState, minutes, idle } = useAgentView((v) => ({
    workState: v.effectiveWorkState,
    minutes: v.snapshot.minutesSinceLastBreak,
    idle: v.snapshot.idleMinutes,
  }));
  const status = describeStatus(workState, minutes, idle);
  return (
    <div class="state-block">
      <p class="eyebrow">当前状态</p>
      <strong class="status-title">{status.title}</strong>
      <p class="status-nudge">{status.nudge}</p>
    </div>
  );
}

/** The mark follows the sensed state, never the last button pressed. */
function WorkStateControl() {
  const controller = useController();
  const sensed = useAgentView((v) => v.snapshot.workState);
  return (
    <div class="segmented" role="group" aria-label="Work state">
      {workStateOptions.map((option) => {
        const Icon = option.icon;
        return (
          <button
            type="button"
            key={option.id}
            class={option.id === sensed ? "active" : undefined}
            title={option.label}
            onClick={() => controller.setManualWorkState(option.id)}
          >
            <Icon size={17} aria-hidden="true" />
            <span>{option.label}</span>
          </button>
        );
      })}
    </div>
  );
}

function IntensityControl() {
  const controller = useController();
  const intensity = useAgentView((v) => v.reminderIntensity);
  return (
    <div class="intensity-control">
      <p class="eyebrow">提醒强度</p>
      <div class="intensity-options" role="group" aria-label="Reminder intensity">
        {intensityChoices.map((choice) => (
          <button
            type="button"
            key={choice.id}
            class={choice.id === intensity ? "active" : undefined}
            onClick={() => controller.chooseIntensity(choice.id)}
          >
            <span class="option-label">{choice.label}</span>
            <small class="option-meta">{choice.meta}</small>
          </button>
        ))}
      </div>
    </div>
  );
}

function PauseControl() {
  const controller = useController();
  const { pauseUntil, paused } = useAgentView((v) => ({ pauseUntil: v.pauseUntil, paused: v.remindersPaused }));
  return (
    <div class="pause-control">
      <p class="eyebrow">暂停提醒</p>
      <div class="pause-options" role="group" aria-label="Pause reminders">
        {pauseChoices.map((choice) => (
          <button type="button" key={choice.id} onClick={() => controller.choosePause(choice.minutes)}>
            {choice.label}
          </button>
        ))}
        <button type="button" class={paused ? undefined : "active"} onClick={() => controller.resumeReminders()}>
          {resumeLabel}
        </button>
      </div>
      <p class="status-line">{formatPauseTime(pauseUntil, paused)}</p>
    </div>
  );
}

function WorkHoursControl() {
  const controller = useController();
  const { workHours, within } = useAgentView((v) => ({ workHours: v.workHours, within: v.withinWorkHours }));
  return (
    <div class="work-hours-control">
      <p class="eyebrow">工作时间</p>
      <label class="toggle-row">
        <input
          type="checkbox"
          checked={workHours.enabled}
          onChange={(event) => controller.editWorkHours({ ...workHours, enabled: event.currentTarget.checked })}
        />
        <span>仅工作时间提醒</span>
      </label>
      <div class="work-hours-inputs">
        <label>
          <span>开始</span>
          <input
            type="time"
            value={workHours.start}
            disabled={!workHours.enabled}
            onChange={(event) => controller.editWorkHours({ ...workHours, start: event.currentTarget.value })}
          />
        </label>
        <label>
          <span>结束</span>
          <input
            type="time"
            value={workHours.end}
            disabled={!workHours.enabled}
            onChange={(event) => controller.editWorkHours({ ...workHours, end: event.currentTarget.value })}
          />
        </label>
      </div>
      <p class="status-line">{workHoursLine(workHours, within)}</p>
    </div>
  );
}

function RoutineList() {
  const controller = useController();
  const selected = useAgentView((v) => v.playerView.routine.id);
  return (
    <div class="routine-list">
      <p class="eyebrow">动作方案</p>
      {routines.map((routine) => {
        const Icon = routineIcons[routine.icon];
        return (
          <button
            type="button"
            key={routine.id}
            class={routine.id === selected ? "routine-button selected" : "routine-button"}
            onClick={() => controller.selectRoutine(routine.id)}
          >
            <span class={`routine-icon ${routine.accent}`}>
              <Icon size={18} aria-hidden="true" />
            </span>
            <span class="routine-label">{routine.label}</span>
            <ChevronRight size={16} aria-hidden="true" />
          </button>
        );
      })}
    </div>
  );
}

function MiniStats() {
  const counters = useAgentView((v) => v.counters);
  const tiles: [string, string][] = [
    [String(counters.completed), "今日完成"],
    [String(counters.snoozed), "已稍后提醒"],
    [`${counters.totalActiveMinutes}m`, "今日活跃"],
    [`${counters.longestActiveSessionMinutes}m`, "最长连续"],
    [String(counters.standBreaksCompleted), "站立完成"],
  ];
  return <ValueTiles gridClass="mini-stats" tileClass="mini-stat" tiles={tiles} />;
}

export function SidePanel() {
  return (
    <div class="side-panel">
      <StateBlock />
      <WorkStateControl />
      <IntensityControl />
      <PauseControl />
      <WorkHoursControl />
      <RoutineList />
      <MiniStats />
    </div>
  );
}
