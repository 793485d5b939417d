import type { LocalStore } from "./localStore";
import { storeKeys } from "./storeKeys";

/** Work hours as local HH:MM times. */
export interface WorkHours {
  enabled: boolean;
  start: string;
  end: string;
}

export const defaultWorkHours: WorkHours = { enabled: false, start: "09:00", end: "18:00" };

/** Only the form is tested: two digits, a colon, two digits (so "25:99" passes). */
export function normaliseTime(value: unknown, fallback: string): string {
  return typeof value === "string" && /^[0-9]{2}:[0-9]{2}$/.test(value) ? value : fallback;
}

/** The leading base-10 digits of a piece, or NaN when it does not start with a digit. */
function leadingInteger(piece: string | undefined): number {
  const match = piece === undefined ? null : /^([0-9]+)/.exec(piece);
  return match ? Number.parseInt(match[1]!, 10) : Number.NaN;
}

/** Minute of the day of an HH:MM text, clamped to 0..1439; unreadable texts give 0. */
export function timeToMinutes(text: string): number {
  const [hoursPiece, minutesPiece] = text.split(":");
  const hours = leadingInteger(hoursPiece);
  const minutes = leadingInteger(minutesPiece);
  if (Number.isNaN(hours) || Number.isNaN(minutes)) return 0;
  return Math.min(1439, Math.max(0, hours * 60 + minutes));
}

/** Local minute of the day of a moment. */
export function minuteOfDay(moment: number): number {
  const date = new Date(moment);
  return date.getHours() * 60 + date.getMinutes();
}

/** Start inclusive, end exclusive; equal times mean the whole day; start after end crosses midnight. */
export function isWithinWorkHours(workHours: WorkHours, moment: number): boolean {
  if (!workHours.enabled) return true;
  const start = timeToMinutes(workHours.start);
  const end = timeToMinutes(workHours.end);
  const current = minuteOfDay(moment);
  if (start === end) return true;
  if (start < end) return start <= current && current < end;
  return current >= start || current < end;
}

export function loadWorkHours(store: LocalStore | null): WorkHours {
  const text = store?.getItem(storeKeys.workHours);
  if (!text) return { ...defaultWorkHours };
  let parsed: unknown;
  try {
    parsed = JSON.parse(text);
  } catch {
    return { ...defaultWorkHours };
  }
  if (typeof parsed !== "object" || parsed === null) return { ...defaultWorkHours };
  const record = parsed as Record<string, unknown>;
  return {
    enabled: record.enabled === true,
    start: normaliseTime(record.start, defaultWorkHours.start),
    end: normaliseTime(record.end, defaultWorkHours.end),
  };
}

export function saveWorkHours(store: LocalStore | null, workHours: WorkHours): void {
  const record: WorkHours = {
    enabled: workHours.enabled === true,
    start: normaliseTime(workHours.start, defaultWorkHours.start),
    end: normaliseTime(workHours.end, defaultWorkHours.end),
  };
  try {
    store?.setItem(storeKeys.workHours, JSON.stringify(record));
  } catch {
    // A refused write leaves the in-memory record in force.
  }
}
