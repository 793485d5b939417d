import type { AgentView } from "./agentView";
import type { AgentState } from "./controllerState";
import type { AgentEnvironment } from "./environment";
import type { NativeSensingSnapshot } from "./ports/nativeSnapshot";
import type { RoutinePlayer } from "./routinePlayer";
import type { WalletState } from "./wallet/walletState";

/**
 * What a follow-up or a domain's operation may do: read and write the one
 * state, and hand answers back through the one answer guard.
 */
export interface FollowUpContext {
  env: AgentEnvironment;
  state(): AgentState;
  view(): AgentView;
  set(patch: Partial<AgentState>): void;
  setPlayer(patch: Partial<RoutinePlayer>): void;
  setWallet(patch: Partial<WalletState>): void;
  /** Applies a change and everything that follows from it. Nothing happens once stopped. */
  change(mutate: () => void): void;
  isStopped(): boolean;
  /**
   * The answer guard: applies an answer as one change while the agent runs and
   * `stillWanted` holds. A refused promise is dropped here and nowhere else.
   */
  whenAnswered<T>(answer: Promise<T>, apply: (answer: T) => void, stillWanted?: () => boolean): void;
  /** The answer guard, while the named follow-up's trigger still holds `value`. */
  whenCurrent<T>(name: FollowUpName, value: unknown, answer: Promise<T>, apply: (answer: T) => void): void;
  /** Sensing starts afresh, as after a clear of local data. */
  resetLocalSensing(now: number): void;
  /** Takes in the host's sensing snapshot (or none): it may end or begin an absence. */
  receiveNativeSnapshot(snapshot: NativeSensingSnapshot | null): void;
  /** Restarts the countdown: every second while painted, once per action while not. */
  restartTick(running: boolean, painting: boolean): void;
}

/** The order follow-ups run in when one change triggers several. */
export const followUpOrder = [
  "saveCounters",
  "raiseActiveMinutes",
  "resetActionIndex",
  "decisionCycle",
  "selectRecommendedRoutine",
  "notify",
  "loadStartAtLogOn",
  "loadRelease",
  "loadReadiness",
  "loadBalance",
  "applyPolicyToPlayer",
  "restartTick",
  "pollOrder",
] as const;

export type FollowUpName = (typeof followUpOrder)[number];

/** Runs once at start and afterwards whenever its trigger changes by value. */
export interface FollowUp {
  name: FollowUpName;
  trigger(view: AgentView): unknown;
  run(view: AgentView, value: unknown): void;
}

/** What a domain hands the controller: its rows of the table, and what to release on stop. */
export interface DomainPart {
  followUps: readonly FollowUp[];
  stop?(): void;
}

/** The one table: every domain's rows in the fixed order, each name supplied exactly once. */
export function joinFollowUps(...groups: readonly (readonly FollowUp[])[]): readonly FollowUp[] {
  const byName = new Map<FollowUpName, FollowUp>();
  for (const row of groups.flat()) {
    if (byName.has(row.name)) throw new Error(`follow-up "${row.name}" is supplied twice`);
    byName.set(row.name, row);
  }
  return followUpOrder.map((name) => {
    const row = byName.get(name);
    if (!row) throw new Error(`follow-up "${name}" is missing`);
    return row;
  });
}
