import type { NativeSensingSnapshot } from "./ports/nativeSnapshot";
import type { NotificationHold } from "./ports/hostBridge";
import type { ReleaseInfo } from "./ports/serviceRecords";
import type { WalletState } from "./wallet/walletState";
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
  /** The desktop host's last word on its window: false while minimised or fully covered. */
  hostVisible: boolean;
  nativeSnapshot: NativeSensingSnapshot | null;
  sensingClock: number;
  counters: Counters;
  /** The UTC day the counters belong to; they follow the day while the program runs. */
  countersDay: string;
  /** Time with activity on `countersDay`, in milliseconds; the active-minutes counter shows it. */
  activeMsToday: number;
  /** Inside the host: the system has been idle long enough for a break, and activity has not resumed yet. */
  absenceUnderway: boolean;
  player: RoutinePlayer;
  reminderIntensity: ReminderIntensity;
  pauseUntil: number | null;
  lowMotion: boolean;
  workHours: WorkHours;
  wallet: WalletState;
  deviceId: string;
  eventSyncEnabled: boolean;
  notificationMessage: string;
  /** Notifications held during calls, full-screen programs and Do Not Disturb (a preference). */
  quietWhenBusy: boolean;
  /** Why the host held the last notification back; none once one is shown or holding is off. */
  notificationHold: NotificationHold | null;
  autostartEnabled: boolean | null;
  autostartMessage: string;
  release: ReleaseInfo | null;
  dataMessage: string;
  lastNotificationKey: string;
  currentDecision: AgentDecision;
}
