/** The work states the agent distinguishes. "off_work" comes only from the controller's work-hours test. */
export type WorkState =
  | "active_working"
  | "focused_working"
  | "meeting"
  | "away"
  | "nap_or_rest"
  | "off_work";

/** The states a user can choose by hand, in the order the dashboard offers them. */
export const manualWorkStates = ["active_working", "focused_working", "meeting", "away", "nap_or_rest"] as const;
export type ManualWorkState = (typeof manualWorkStates)[number];
