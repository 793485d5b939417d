import type { NativeSensingSnapshot } from "./ports/nativeSnapshot";
import type { ReleaseInfo } from "./ports/serviceRecords";
import type { WalletState } from "./wallet/walletRules";
import type { AgentDecision } from "./decision";
import type { ReminderIntensity } from "./intensity";
import type { RoutinePlayer } from "./routinePlayer";
import type { SensingState } from "./sensing";
import type { WorkHours } from "./workHours";

/** Today's five counters, as the daily statistics keep them. */
export interface Counters {
  completed: number;
  snoozed: number;
  totalActiveMinutes: number;
  longestActiveSessionMinutes: number;
  standBreaksCompleted: number;
}

export const zeroCounters: Counters = {
  completed: 0,
  snoozed: 0,
  totalActiveMinutes: 0,
  longestActiveSessionMinutes: 0,
  standBreaksCompleted: 0,
};

/** Every piece of the agent's in-memory state. Replaced, never mutated, on each change. */
export interface AgentState {
  sensing: SensingState;
  pageVisible: boolean;
  nativeSnapshot: NativeSensingSnapshot | null;
  sensingClock: number;
  counters: Counters;
  player: RoutinePlayer;
  reminderIntensity: ReminderIntensity;
  pauseUntil: number | null;
  lowMotion: boolean;
  workHours: WorkHours;
  wallet: WalletState;
  deviceId: string;
  eventSyncEnabled: boolean;
  notificationMessage: string;
  autostartEnabled: boolean | null;
  autostartMessage: string;
  release: ReleaseInfo | null;
  dataMessage: string;
  lastNotificationKey: string;
  currentDecision: AgentDecision;
}
