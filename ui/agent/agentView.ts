import type { SensingSnapshot } from "./sensing";
import { deriveSensingSnapshot } from "./sensing";
import { decideLocally, type AgentDecision, type DecisionInput } from "./decision";
import { isPaused } from "./pause";
import { isWithinWorkHours } from "./workHours";
import { viewPlayer, type PlayerView } from "./routinePlayer";
import type { AgentState } from "./controllerState";
import { sameValue } from "./sameValue";
import type { WorkState } from "./workState";

/** The state plus everything derived from it: what the dashboard shows. */
export interface AgentView extends AgentState {
  now: number;
  /** Whether anything on screen can be seen: the document is visible and so is the host's window. */
  painting: boolean;
  snapshot: SensingSnapshot;
  remindersPaused: boolean;
  withinWorkHours: boolean;
  effectiveWorkState: WorkState;
  decisionInput: DecisionInput;
  localDecision: AgentDecision;
  playerView: PlayerView;
}

/**
 * Derives the view. Each derived part is kept while its inputs are the same
 * objects, so that parts of the screen that show it need not redraw.
 */
export function createViewDeriver(): (state: AgentState, now: number) => AgentView {
  let snapshotKey: unknown[] = [];
  let snapshot: SensingSnapshot | null = null;
  let inputKey = "";
  let decisionInput: DecisionInput | null = null;
  let localDecision: AgentDecision | null = null;
  let playerKey = "";
  let playerView: PlayerView | null = null;

  const sameList = (a: unknown[], b: unknown[]) => a.length === b.length && a.every((item, i) => item === b[i]);

  return (state, now) => {
    const nextSnapshotKey = [state.sensing, state.pageVisible, state.nativeSnapshot, state.sensingClock];
    if (!snapshot || !sameList(snapshotKey, nextSnapshotKey)) {
      snapshotKey = nextSnapshotKey;
      // A clock refresh or a native answer that changes no minute keeps the
      // same snapshot, so nothing that shows it is drawn again.
      const next = deriveSensingSnapshot(state.sensing, state.pageVisible, state.nativeSnapshot, state.sensingClock);
      if (!snapshot || !sameValue(snapshot, next)) snapshot = next;
    }
    const remindersPaused = isPaused(state.pauseUntil, now);
    const withinWorkHours = isWithinWorkHours(state.workHours, now);
    const effectiveWorkState: WorkState = state.workHours.enabled && !withinWorkHours ? "off_work" : snapshot.workState;
    const input: DecisionInput = {
      anonymousDeviceId: state.deviceId,
      workState: effectiveWorkState,
      minutesSinceLastBreak: snapshot.minutesSinceLastBreak,
      minutesSinceStand: snapshot.minutesSinceStand,
      snoozesToday: state.counters.snoozed,
      completedToday: state.counters.completed,
      reminderIntensity: state.reminderIntensity,
      remindersPaused,
    };
    const nextInputKey = JSON.stringify(input);
    if (!decisionInput || nextInputKey !== inputKey) {
      inputKey = nextInputKey;
      decisionInput = input;
      localDecision = decideLocally(input);
    }
    const nextPlayerKey = `${state.player.selectedRoutineId}\n${state.player.actionIndex}`;
    if (!playerView || nextPlayerKey !== playerKey) {
      playerKey = nextPlayerKey;
      playerView = viewPlayer(state.player);
    }
    return {
      ...state,
      now,
      painting: state.pageVisible && state.hostVisible,
      snapshot,
      remindersPaused,
      withinWorkHours,
      effectiveWorkState,
      decisionInput,
      localDecision: localDecision!,
      playerView,
    };
  };
}
