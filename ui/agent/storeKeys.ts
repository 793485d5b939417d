/** Every key the interface keeps in its local store begins with this prefix. */
export const storePrefix = "vessamo_";

/** All keys the interface uses; there are no others. */
export const storeKeys = {
  deviceId: "vessamo_device_id",
  eventSyncEnabled: "vessamo_event_sync_enabled",
  dailyStats: "vessamo_daily_stats_v1",
  lowMotionEnabled: "vessamo_low_motion_enabled",
  notificationQuietWhenBusy: "vessamo_notification_quiet_when_busy",
  reminderPauseUntil: "vessamo_reminder_pause_until",
  reminderIntensity: "vessamo_reminder_intensity",
  sensing: "vessamo_sensing_v1",
  workHours: "vessamo_work_hours_v1",
} as const;

export function hasStorePrefix(key: string): boolean {
  return key.startsWith(storePrefix);
}
