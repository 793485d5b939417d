import { describe, expect, it } from "vitest";
import { forwardWhenLoaded, loadOnce } from "./loadOnce";

describe("loadOnce", () => {
  it("shares one load among callers and tries again only after a failure", async () => {
    let calls = 0;
    let fail = true;
    const load = loadOnce(async () => {
      calls += 1;
      if (fail) throw new Error("offline");
      return calls;
    });
    await expect(Promise.all([load(), load()])).rejects.toThrow("offline");
    expect(calls).toBe(1);
    fail = false;
    expect(await Promise.all([load(), load()])).toEqual([2, 2]);
    expect(await load()).toBe(2);
    expect(calls).toBe(2);
  });

  it("forwards a call with its arguments once loaded, and answers none when it cannot load", async () => {
    const real = { add: async (a: number, b: number) => a + b };
    expect(await forwardWhenLoaded(async () => real, "add", -1)(2, 3)).toBe(5);
    expect(await forwardWhenLoaded<typeof real, "add">(() => Promise.reject(new Error("gone")), "add", -1)(2, 3)).toBe(-1);
  });
});
