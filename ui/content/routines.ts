import { getAction, type PlayedAction } from "./actions";

/** Names of the pictograms the dashboard draws beside each routine. */
export type RoutineIcon = "sparkles" | "calendar-clock" | "hand" | "footprints";
export type RoutineAccent = "teal" | "coral" | "mint" | "amber";

export interface Routine {
  id: string;
  label: string;
  icon: RoutineIcon;
  accent: RoutineAccent;
  actionIds: readonly string[];
}

/** The routines in dashboard order; the first is the default and the fallback. */
export const routines: readonly Routine[] = [
  {
    id: "focus-reset",
    label: "专注恢复",
    icon: "sparkles",
    accent: "teal",
    actionIds: ["eyes_look_away_001", "neck_chin_tuck_001", "shoulder_roll_001"],
  },
  {
    id: "meeting-recovery",
    label: "会议后恢复",
    icon: "calendar-clock",
    accent: "coral",
    actionIds: ["meeting_recovery_look_stand_breathe_001", "shoulder_blade_squeeze_001"],
  },
  {
    id: "wrist-relief",
    label: "手腕放松",
    icon: "hand",
    accent: "mint",
    actionIds: ["wrists_flexor_stretch_001", "wrists_extensor_stretch_001", "wrists_shake_out_001"],
  },
  {
    id: "stand-break",
    label: "站立活动",
    icon: "footprints",
    accent: "amber",
    actionIds: ["whole_body_stand_reset_001", "legs_calf_raise_001", "lower_back_standing_extension_001"],
  },
];

/** Completing this routine also counts as standing up. */
export const standBreakRoutineId = "stand-break";

/** Any id that names no routine (a service may send one) falls back to the first. */
export function getRoutine(routineId: string | null | undefined): Routine {
  return routines.find((routine) => routine.id === routineId) ?? routines[0]!;
}

export function getRoutineActions(routine: Routine): PlayedAction[] {
  return routine.actionIds.map(getAction);
}
