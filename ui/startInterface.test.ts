import { describe, expect, it } from "vitest";
import { createFakeEnvironment } from "./agent/testing/fakeEnvironment";
import { startInterface } from "./startInterface";

describe("the path switch", () => {
  it("at /payment/success builds no agent: nothing stored, nothing asked", () => {
    const fake = createFakeEnvironment({ start: Date.UTC(2026, 5, 16) });
    let built = false;
    const started = startInterface("/payment/success", () => {
      built = true;
      return fake.env;
    });
    expect(started.kind).toBe("payment");
    expect(built).toBe(false);
    expect(fake.store.keys()).toEqual([]);
    expect(fake.calls).toEqual([]);
  });

  it.each(["/", "/index.html", "/payment/success/", "/payment", "/Payment/Success"])("%s shows the dashboard", (path) => {
    const fake = createFakeEnvironment({ start: Date.UTC(2026, 5, 16) });
    const started = startInterface(path, () => fake.env);
    expect(started.kind).toBe("dashboard");
    if (started.kind === "dashboard") started.controller.stop();
    expect(fake.store.getItem("vessamo_sensing_v1")).not.toBeNull();
  });
});
