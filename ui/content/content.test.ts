import { describe, expect, it } from "vitest";
import { getActionText } from "./actionTexts";
import { actionLibrary, getAction, type Action } from "./actions";
import catalogueFile from "./actions.json";
import { findMotionForAction, motionLibrary } from "./motions";
import { getRoutine, getRoutineActions, routines } from "./routines";

const catalogue = catalogueFile as Action[];

describe("the action catalogue", () => {
  it("holds 30 well-formed actions with their keys in catalogue order", () => {
    expect(catalogue).toHaveLength(30);
    expect(new Set(catalogue.map((a) => a.id)).size).toBe(30);
    for (const action of catalogue) {
      expect(Object.keys(action)).toEqual([
        "id", "title", "bodyAreas", "category", "posture", "durationSeconds", "intensity", "space",
        "instructions", "avoidIf", "stopIf", "tags", "asset",
      ]);
      expect(action.id).toMatch(/^[a-z]+(_[a-z]+)*_001$/);
      expect(action.instructions).toHaveLength(3);
      expect(action.tags).toHaveLength(3);
      expect(action.stopIf.length).toBeGreaterThan(0);
      expect(action.bodyAreas.length).toBeGreaterThanOrEqual(1);
      expect(action.bodyAreas.length).toBeLessThanOrEqual(3);
      expect(action.durationSeconds).toBeGreaterThanOrEqual(20);
      expect(action.durationSeconds).toBeLessThanOrEqual(180);
      expect(action.asset).toEqual({ type: "none", path: "" });
    }
    expect(catalogue.filter((a) => a.avoidIf.length === 0).map((a) => a.id)).toEqual([
      "posture_check_screen_001",
      "posture_check_jaw_face_001",
    ]);
  });

  it("plays every action of the catalogue, in its order, with the members the dashboard shows", () => {
    expect(actionLibrary).toEqual(
      catalogue.map(({ id, title, durationSeconds, instructions }) => ({ id, title, durationSeconds, instructions: instructions.slice(0, 1) })),
    );
  });

  it("fails on an unknown id with the content error", () => {
    expect(() => getAction("nope_001")).toThrow(new Error("Missing action: nope_001"));
    expect(getAction("whole_body_short_walk_001").durationSeconds).toBe(180);
  });
});

describe("routines", () => {
  it.each([
    ["focus-reset", "专注恢复", "teal", 110],
    ["meeting-recovery", "会议后恢复", "coral", 135],
    ["wrist-relief", "手腕放松", "mint", 110],
    ["stand-break", "站立活动", "amber", 150],
  ])("%s: %s, %s, %d seconds in all", (id, label, accent, total) => {
    const routine = getRoutine(id);
    expect([routine.id, routine.label, routine.accent]).toEqual([id, label, accent]);
    expect(getRoutineActions(routine).reduce((sum, a) => sum + a.durationSeconds, 0)).toBe(total);
  });

  it("keeps the dashboard order and falls back to focus-reset", () => {
    expect(routines.map((r) => r.id)).toEqual(["focus-reset", "meeting-recovery", "wrist-relief", "stand-break"]);
    expect(getRoutine("wrist-relief")).toBe(routines[2]);
    for (const id of ["unknown", "", null, undefined, "Stand-break"]) expect(getRoutine(id).id).toBe("focus-reset");
  });

  it("maps meeting-recovery to two actions of 90 and 45 seconds", () => {
    expect(getRoutineActions(getRoutine("meeting-recovery")).map((a) => a.durationSeconds)).toEqual([90, 45]);
  });

  it("fails for a routine naming a missing action", () => {
    expect(() => getRoutineActions({ ...routines[0]!, actionIds: ["eyes_look_away_001", "gone_001"] })).toThrow(
      "Missing action: gone_001",
    );
  });
});

describe("action texts", () => {
  it.each([
    ["neck_chin_tuck_001", "下巴回收", "下巴轻轻向后收，保持颈部拉长。"],
    ["eyes_blink_slow_001", "Slow Blink", "Relax your face."],
    ["meeting_recovery_look_stand_breathe_001", "会议后恢复", "站起来，做几次缓慢呼吸。"],
  ])("%s", (id, title, instruction) => {
    expect(getActionText(getAction(id))).toEqual({ title, instruction });
  });

  it("has a Chinese text for every action a routine plays", () => {
    for (const routine of routines)
      for (const action of getRoutineActions(routine)) expect(getActionText(action).title).toMatch(/[\u4e00-\u9fff]/);
  });
});

describe("motions", () => {
  it("holds the five motions and every action they name exists", () => {
    expect(motionLibrary.map((m) => m.id)).toEqual([
      "motion_eyes_look_away_001",
      "motion_neck_chin_tuck_001",
      "motion_shoulder_roll_001",
      "motion_wrists_flexor_stretch_001",
      "motion_whole_body_stand_reset_001",
    ]);
    for (const motion of motionLibrary) for (const id of motion.actionIds) expect(() => getAction(id)).not.toThrow();
  });

  it.each([
    ["eyes_look_away_001", "motion_eyes_look_away_001"],
    ["eyes_blink_slow_001", "motion_eyes_look_away_001"],
    ["neck_chin_tuck_001", "motion_neck_chin_tuck_001"],
    ["shoulder_roll_001", "motion_shoulder_roll_001"],
    ["shoulder_shrug_release_001", "motion_shoulder_roll_001"],
    ["meeting_recovery_look_stand_breathe_001", "motion_whole_body_stand_reset_001"],
    ["shoulder_blade_squeeze_001", null],
    ["wrists_flexor_stretch_001", "motion_wrists_flexor_stretch_001"],
    ["wrists_extensor_stretch_001", "motion_wrists_flexor_stretch_001"],
    ["wrists_shake_out_001", null],
    ["whole_body_stand_reset_001", "motion_whole_body_stand_reset_001"],
    ["legs_calf_raise_001", null],
    ["lower_back_standing_extension_001", null],
  ])("%s -> %s", (actionId, motionId) => {
    expect(findMotionForAction(actionId)?.id ?? null).toBe(motionId);
  });
});
