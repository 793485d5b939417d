import { getActionText } from "../content/actionTexts";
import { AnimatedCoach } from "../content/AnimatedCoach";
import { findMotionForAction, stillMotionId } from "../content/motions";
import { useAgentView, useController } from "./agentContext";
import { actionCounter, formatCountdown, progressPercent } from "./displayRules";
import { Bell, Check, Pause, Play, RotateCcw, SkipForward, TimerReset, routineIcons } from "./icons";
import "./CoachStage.css";

function RoutineHeader() {
  const { routine, tone } = useAgentView((v) => ({ routine: v.playerView.routine, tone: String(v.currentDecision.tone) }));
  const Icon = routineIcons[routine.icon];
  return (
    <div class="routine-header">
      <span class={`routine-icon large ${routine.accent}`}>
        <Icon size={24} aria-hidden="true" />
      </span>
      <div>
        <p class="eyebrow">正在引导</p>
        <h2>{routine.label}</h2>
      </div>
      <span class={`tone-badge ${tone}`}>{tone}</span>
    </div>
  );
}

function Coach() {
  const { actionId, running, lowMotion, painting } = useAgentView((v) => ({
    actionId: v.playerView.currentAction.id,
    running: v.player.running,
    lowMotion: v.lowMotion,
    painting: v.painting,
  }));
  const motionId = findMotionForAction(actionId)?.id ?? stillMotionId;
  return <AnimatedCoach motionId={motionId} running={running} lowMotion={lowMotion} painting={painting} />;
}

/**
 * The only part of the page that changes every second while the countdown
 * runs; it is not redrawn while the window cannot be seen.
 */
function TimerCard() {
  const { playerView, remaining } = useAgentView(
    (v) => ({ playerView: v.playerView, remaining: v.player.remainingSeconds }),
    { whilePainting: true },
  );
  const text = getActionText(playerView.currentAction);
  const progress = progressPercent(playerView.currentDuration, remaining);
  const countdown = formatCountdown(remaining);
  return (
    <div class="timer-card">
      <div class="timer-ring">
        {/* The band from 58% to 100% of the radius; its teal part grows clockwise from the top. */}
        <svg class="timer-arc" viewBox="0 0 100 100" aria-hidden="true">
          <circle cx="50" cy="50" r="39.5" fill="none" stroke="#e6eeee" stroke-width="21" />
          <circle
            cx="50"
            cy="50"
            r="39.5"
            fill="none"
            stroke="#0f9f93"
            stroke-width="21"
            pathLength="100"
            stroke-dasharray={`${progress} 100`}
            transform="rotate(-90 50 50)"
          />
        </svg>
        {/* A new span each second rather than new text in the old one: in WebKitGTK a
            changed text node keeps the display link (and both processes) waking about
            30 times a second; a replaced element is painted without it. */}
        <span key={countdown}>{countdown}</span>
      </div>
      <div class="timer-text">
        <p class="eyebrow">{actionCounter(playerView.currentIndex, playerView.actions.length)}</p>
        <h3>{text.title}</h3>
        <p>{text.instruction}</p>
      </div>
    </div>
  );
}

function ControlRow() {
  const controller = useController();
  const running = useAgentView((v) => v.player.running);
  return (
    <div class="control-row">
      <button type="button" class="icon-button" title={running ? "Pause" : "Play"} aria-label={running ? "Pause" : "Play"} onClick={() => controller.togglePlaying()}>
        {running ? <Pause size={18} aria-hidden="true" /> : <Play size={18} aria-hidden="true" />}
      </button>
      <button type="button" class="icon-button" title="Restart" aria-label="Restart" onClick={() => controller.restartRoutine()}>
        <RotateCcw size={18} aria-hidden="true" />
      </button>
      <button type="button" class="icon-button" title="Next action" aria-label="Next action" onClick={() => controller.nextAction()}>
        <SkipForward size={18} aria-hidden="true" />
      </button>
      <button type="button" class="done-button" onClick={() => controller.completeRoutine()}>
        <Check size={18} aria-hidden="true" />
        完成
      </button>
      <button type="button" class="snooze-button" onClick={() => controller.snoozeRoutine()}>
        <Bell size={18} aria-hidden="true" />
        稍后
      </button>
    </div>
  );
}

export function CoachStage() {
  return (
    <section class="coach-stage">
      <RoutineHeader />
      <div class="player">
        <Coach />
        <TimerCard />
      </div>
      <ControlRow />
      <div class="safety-strip">
        <TimerReset size={18} aria-hidden="true" />
        <span>如出现疼痛、麻木、头晕或不适加重，请立即停止。</span>
      </div>
    </section>
  );
}
