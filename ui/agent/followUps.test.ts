import { describe, expect, it } from "vitest";
import { followUpOrder, joinFollowUps, type FollowUp, type FollowUpName } from "./followUps";

const row = (name: FollowUpName): FollowUp => ({ name, trigger: () => name, run: () => undefined });

describe("joinFollowUps", () => {
  it("puts every domain's rows into the one fixed order, whatever order the domains come in", () => {
    const [first, ...rest] = [...followUpOrder].reverse().map(row);
    const table = joinFollowUps(rest.filter((_, i) => i % 2 === 0), [first!], rest.filter((_, i) => i % 2 === 1));
    // Later rows see what earlier ones changed in the same pass, so this order is behaviour.
    expect(table.map((r) => r.name)).toEqual([
      "saveCounters",
      "raiseActiveMinutes",
      "resetActionIndex",
      "decisionCycle",
      "selectRecommendedRoutine",
      "notify",
      "loadStartAtLogOn",
      "loadRelease",
      "loadReadiness",
      "loadBalance",
      "applyPolicyToPlayer",
      "restartTick",
      "pollOrder",
    ]);
  });

  it.each([
    ["a missing row", followUpOrder.filter((name) => name !== "notify"), 'follow-up "notify" is missing'],
    ["a row supplied twice", [...followUpOrder, "loadBalance" as const], 'follow-up "loadBalance" is supplied twice'],
  ])("refuses %s", (_label, names, message) => {
    expect(() => joinFollowUps(names.map(row))).toThrow(message);
  });
});
