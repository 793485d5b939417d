import library from "./motions.json";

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

export const motionLibrary: readonly Motion[] = library as Motion[];

/** The motion id the coach gets for an action without a motion: it names no animation. */
export const stillMotionId = "text_only";

export function findMotionForAction(actionId: string): Motion | null {
  return motionLibrary.find((motion) => motion.actionIds.includes(actionId)) ?? null;
}
