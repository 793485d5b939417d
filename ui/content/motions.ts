import played from "./motions.json?fields=id,actionIds";

/** One drawn animation of the coach. */
export interface Motion {
  id: string;
  actionIds: string[];
  title: string;
  format: string;
  assetPath: string;
  stateMachine: string;
  loopSeconds: number;
  recommendedDurationSeconds: number;
  posture: string[];
  bodyAreas: string[];
  intensity: string;
  variants: string[];
  safetyNotes: string[];
  fallbackFrames: unknown[];
}

/**
 * What the dashboard uses of a motion: which actions it draws. The library's other
 * members (titles, assets, safety notes...) stay out of the first screen's script.
 */
export type PlayedMotion = Pick<Motion, "id" | "actionIds">;

/** The five motions in library order. */
export const motionLibrary: readonly PlayedMotion[] = played as unknown as PlayedMotion[];

/** The motion id the coach gets for an action without a motion: it names no animation. */
export const stillMotionId = "text_only";

export function findMotionForAction(actionId: string): PlayedMotion | null {
  return motionLibrary.find((motion) => motion.actionIds.includes(actionId)) ?? null;
}
