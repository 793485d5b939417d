import catalogue from "./actions.json";

export type BodyArea =
  | "eyes"
  | "neck"
  | "shoulders"
  | "upper_back"
  | "lower_back"
  | "hips"
  | "legs"
  | "wrists"
  | "breathing"
  | "whole_body";

export type ActionCategory =
  | "eye_break"
  | "mobility"
  | "stretch"
  | "activation"
  | "breathing"
  | "recovery"
  | "walk"
  | "posture_check";

/** One desk exercise of the fixed catalogue. */
export interface Action {
  id: string;
  title: string;
  bodyAreas: BodyArea[];
  category: ActionCategory;
  posture: ("seated" | "standing" | "walking")[];
  durationSeconds: number;
  intensity: "very_low" | "low" | "medium";
  space: "desk" | "small_space" | "room";
  instructions: string[];
  avoidIf: string[];
  stopIf: string[];
  tags: string[];
  asset: { type: string; path: string };
}

/** The 30 actions in catalogue order. */
export const actionLibrary: readonly Action[] = catalogue as Action[];

const byId = new Map(actionLibrary.map((action) => [action.id, action]));

/** An unknown id marks inconsistent content, never user input, so it throws. */
export function getAction(actionId: string): Action {
  const action = byId.get(actionId);
  if (!action) throw new Error(`Missing action: ${actionId}`);
  return action;
}
