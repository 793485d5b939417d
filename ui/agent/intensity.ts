import type { LocalStore } from "./localStore";
import { storeKeys } from "./storeKeys";

export type ReminderIntensity = "gentle" | "standard" | "strict";

export interface ReminderThresholds {
  breakMinutes: number;
  standMinutes: number;
}

const thresholds: Record<ReminderIntensity, ReminderThresholds> = {
  gentle: { breakMinutes: 90, standMinutes: 75 },
  standard: { breakMinutes: 70, standMinutes: 60 },
  strict: { breakMinutes: 45, standMinutes: 45 },
};

/** The intensity choices in the order offered; `meta` is the stand threshold. */
export const intensityChoices: readonly { id: ReminderIntensity; label: string; meta: string }[] = [
  { id: "gentle", label: "轻柔", meta: "75m" },
  { id: "standard", label: "标准", meta: "60m" },
  { id: "strict", label: "严格", meta: "45m" },
];

/** Any value other than "gentle" or "strict" reads as "standard". */
export function toIntensity(value: unknown): ReminderIntensity {
  return value === "gentle" || value === "strict" ? value : "standard";
}

export function thresholdsFor(intensity: unknown): ReminderThresholds {
  return thresholds[toIntensity(intensity)];
}

export function loadReminderIntensity(store: LocalStore | null): ReminderIntensity {
  return toIntensity(store?.getItem(storeKeys.reminderIntensity));
}

export function saveReminderIntensity(store: LocalStore | null, intensity: ReminderIntensity): void {
  store?.setItem(storeKeys.reminderIntensity, intensity);
}
