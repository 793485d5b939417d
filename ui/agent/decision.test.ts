import { describe, expect, it } from "vitest";
import cases from "../../tests/fixtures/decision-cases.json";
import { decideLocally, isPromptingPolicy, type DecisionInput } from "./decision";

describe("decideLocally", () => {
  it.each(cases.map((c) => [c.name, c] as const))("%s", (_name, c) => {
    expect(decideLocally(c.input as DecisionInput)).toEqual(c.decision);
  });

  it("always answers, and only the two prompting policies prompt", () => {
    const seen = new Set<string>();
    for (const c of cases) seen.add(decideLocally(c.input as DecisionInput).interruptPolicy);
    expect([...seen].sort()).toEqual(["guide_now", "pause", "queue_recovery", "quiet_prompt", "suppress"]);
    expect(["guide_now", "quiet_prompt"].every(isPromptingPolicy)).toBe(true);
    expect(["pause", "suppress", "queue_recovery", "nonsense", ""].some(isPromptingPolicy)).toBe(false);
  });

  it("never recommends wrist-relief and never gives negative minutes to stand", () => {
    const states = ["active_working", "focused_working", "meeting", "away", "nap_or_rest", "off_work"] as const;
    const intensities = ["gentle", "standard", "strict"] as const;
    for (const workState of states)
      for (const reminderIntensity of intensities)
        for (const minutes of [0, 44, 45, 59, 60, 74, 75, 89, 90, 500])
          for (const snoozesToday of [0, 3]) {
            const d = decideLocally({
              anonymousDeviceId: "vs_x",
              workState,
              minutesSinceLastBreak: minutes,
              minutesSinceStand: minutes,
              snoozesToday,
              completedToday: 0,
              reminderIntensity,
              remindersPaused: false,
            });
            expect(d.recommendedRoutineId).not.toBe("wrist-relief");
            expect(d.nextStandMinutes).toBeGreaterThanOrEqual(0);
          }
  });
});
