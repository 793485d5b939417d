import type { PlayedAction } from "../content/actions";
import { getRoutine, getRoutineActions, routines, type Routine } from "../content/routines";

/** The player's state, held by the controller. */
export interface RoutinePlayer {
  selectedRoutineId: string;
  actionIndex: number;
  remainingSeconds: number;
  running: boolean;
}

export interface PlayerView {
  routine: Routine;
  actions: PlayedAction[];
  currentIndex: number;
  currentAction: PlayedAction;
  currentDuration: number;
}

export const playerTickMs = 1_000;

const actionsByRoutine = new Map<string, PlayedAction[]>();

/** The routine's actions, one list per routine so that its identity is stable. */
export function routineActions(routine: Routine): PlayedAction[] {
  let actions = actionsByRoutine.get(routine.id);
  if (!actions) {
    actions = getRoutineActions(routine);
    actionsByRoutine.set(routine.id, actions);
  }
  return actions;
}

/** An index out of range shows the first action; an unknown routine the first routine. */
export function viewPlayer(player: RoutinePlayer): PlayerView {
  const routine = getRoutine(player.selectedRoutineId);
  const actions = routineActions(routine);
  const inRange = Number.isInteger(player.actionIndex) && player.actionIndex >= 0 && player.actionIndex < actions.length;
  const currentIndex = inRange ? player.actionIndex : 0;
  const currentAction = actions[currentIndex]!;
  return { routine, actions, currentIndex, currentAction, currentDuration: currentAction.durationSeconds };
}

export function initialPlayer(): RoutinePlayer {
  const first = routineActions(routines[0]!)[0]!;
  return { selectedRoutineId: routines[0]!.id, actionIndex: 0, remainingSeconds: first.durationSeconds, running: true };
}

/** One second of the countdown; `ranOut` tells the controller to count a completion. */
export function tick(player: RoutinePlayer): { player: RoutinePlayer; ranOut: boolean } {
  const view = viewPlayer(player);
  if (player.remainingSeconds > 1) return { player: { ...player, remainingSeconds: player.remainingSeconds - 1 }, ranOut: false };
  if (view.currentIndex < view.actions.length - 1) {
    const next = view.actions[view.currentIndex + 1]!;
    return { player: { ...player, actionIndex: view.currentIndex + 1, remainingSeconds: next.durationSeconds }, ranOut: false };
  }
  return { player: { ...player, running: false, remainingSeconds: 0 }, ranOut: true };
}

/**
 * `seconds` seconds of the countdown at once, as that many ticks would leave it;
 * `ranOut` when the routine ran out on the way.
 */
export function advance(player: RoutinePlayer, seconds: number): { player: RoutinePlayer; ranOut: boolean } {
  let current = player;
  for (let left = Math.floor(seconds); left > 0 && current.running; ) {
    // Whole actions are skipped in one step, so a long absence costs no more than the routine's length.
    const step = Math.min(left, Math.max(1, current.remainingSeconds));
    const skipped = step > 1 ? { ...current, remainingSeconds: current.remainingSeconds - (step - 1) } : current;
    const next = tick(skipped);
    if (next.ranOut) return next;
    current = next.player;
    left -= step;
  }
  return { player: current, ranOut: false };
}

export function togglePlaying(player: RoutinePlayer): RoutinePlayer {
  return { ...player, running: !player.running };
}

export function restartRoutine(player: RoutinePlayer): RoutinePlayer {
  const first = viewPlayer(player).actions[0]!;
  return { ...player, actionIndex: 0, remainingSeconds: first.durationSeconds, running: true };
}

export function nextAction(player: RoutinePlayer): RoutinePlayer {
  const last = viewPlayer(player).actions.length - 1;
  return { ...player, actionIndex: Math.min(player.actionIndex + 1, last) };
}

/** Seconds spent in the current action, as the event reports count them. */
export function secondsSpent(player: RoutinePlayer): number {
  return viewPlayer(player).currentDuration - player.remainingSeconds;
}
