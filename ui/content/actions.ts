import played from "./actions.json?fields=id,title,durationSeconds,instructions:1";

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

/**
 * What the dashboard plays and shows of an action. The catalogue's other members
 * (body areas, cautions, tags...) stay out of the first screen's script, and of the
 * instructions only the first, the one the dashboard shows, is in it.
 */
export type PlayedAction = Pick<Action, "id" | "title" | "durationSeconds" | "instructions">;

/** The 30 actions in catalogue order. */
export const actionLibrary: readonly PlayedAction[] = played as unknown as PlayedAction[];

const byId = new Map(actionLibrary.map((action) => [action.id, action]));

/** An unknown id marks inconsistent content, never user input, so it throws. */
export function getAction(actionId: string): PlayedAction {
  const action = byId.get(actionId);
  if (!action) throw new Error(`Missing action: ${actionId}`);
  return action;
}
