import type { AgentView } from "../agentView";
import type { LocalStore } from "../localStore";
import { hasStorePrefix } from "../storeKeys";
import { todayKey } from "../dailyStats";

export const productVersion = "0.1.0";

/** Every prefixed key with its raw text, in plain ascending key order. */
export function prefixedEntries(store: LocalStore | null): Record<string, string> {
  const entries: Record<string, string> = {};
  if (!store) return entries;
  const keys = store.keys().filter(hasStorePrefix).sort((a, b) => (a < b ? -1 : a > b ? 1 : 0));
  for (const key of keys) {
    const value = store.getItem(key);
    if (value !== null) entries[key] = value;
  }
  return entries;
}

/** The export document, built from memory except for the raw store map. */
export function buildLocalDataExport(view: AgentView, store: LocalStore | null, moment: number) {
  return {
    product: "Vessamo",
    version: productVersion,
    exportedAt: new Date(moment).toISOString(),
    anonymousDeviceId: view.deviceId,
    eventSyncEnabled: view.eventSyncEnabled,
    reminderIntensity: view.reminderIntensity,
    reminderPauseUntil: view.pauseUntil,
    lowMotionEnabled: view.lowMotion,
    notificationQuietWhenBusy: view.quietWhenBusy,
    workHoursPreferences: { enabled: view.workHours.enabled, start: view.workHours.start, end: view.workHours.end },
    localStats: {
      completedToday: view.counters.completed,
      snoozedToday: view.counters.snoozed,
      totalActiveMinutes: view.counters.totalActiveMinutes,
      longestActiveSessionMinutes: view.counters.longestActiveSessionMinutes,
      standBreaksCompleted: view.counters.standBreaksCompleted,
      pointBalance: view.wallet.pointBalance,
    },
    currentSensing: {
      adapter: view.snapshot.adapter,
      confidence: view.snapshot.confidence,
      workState: view.effectiveWorkState,
      activeMinutes: view.snapshot.activeMinutes,
      idleMinutes: view.snapshot.idleMinutes,
      minutesSinceLastBreak: view.snapshot.minutesSinceLastBreak,
      minutesSinceStand: view.snapshot.minutesSinceStand,
      activeWindowCategory: view.snapshot.activeWindowCategory,
    },
    localStorage: prefixedEntries(store),
  };
}

/** The document of a local export, members in the order written. */
export type LocalDataExport = ReturnType<typeof buildLocalDataExport>;

/** Exported files are named by the UTC date of the moment. */
export function exportFileName(kind: "local" | "server", moment: number): string {
  return `vessamo-${kind}-data-${todayKey(moment)}.json`;
}

/** The sum of the numeric counts of a delete answer's map. */
export function deletedCount(deleted: Record<string, unknown>): number {
  return Object.values(deleted).reduce<number>((sum, value) => (typeof value === "number" && Number.isFinite(value) ? sum + value : sum), 0);
}
