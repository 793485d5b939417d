import { describe, expect, it } from "vitest";
import { loadCardOperations } from "./cardOperationsLoader";
import { createAgentController } from "./controller";
import { createFakeEnvironment, flush } from "./testing/fakeEnvironment";
import { channelStatusFor } from "./wallet/walletRules";

const t0 = Date.UTC(2026, 5, 16, 9, 0, 0);

// Nothing in this file loads the cards' code before the first test, as on a dashboard
// whose first frame is still painting.
describe("the cards' operations, loaded after start", () => {
  it("operations and the wallet's follow-ups run when their code arrives if called before, not at all for a stopped agent, and at once afterwards", async () => {
    const stoppedFake = createFakeEnvironment({ start: t0 });
    const stopped = createAgentController(stoppedFake.env);
    const runningFake = createFakeEnvironment({
      start: t0,
      route: (request) =>
        request.path.startsWith("/api/payment/readiness")
          ? { status: 200, body: { readiness: { providers: { wechat: { configured: true } } } } }
          : { status: 404, body: "" },
    });
    const running = createAgentController(runningFake.env);
    await flush();
    // The wallet's follow-ups wait for the code as well: nothing fetched for the card yet.
    expect(runningFake.sent("/api/payment/")).toEqual([]);

    stopped.setQuietWhenBusy(false);
    stopped.stop();
    running.setQuietWhenBusy(false);
    running.exportLocalData();
    // Not yet: the code is still on its way.
    expect(running.getView().quietWhenBusy).toBe(true);

    await loadCardOperations();
    await flush();
    expect(running.getView().quietWhenBusy).toBe(false);
    expect(runningFake.store.getItem("vessamo_notification_quiet_when_busy")).toBe("false");
    expect(runningFake.downloads).toHaveLength(1);
    expect(stoppedFake.store.getItem("vessamo_notification_quiet_when_busy")).toBeNull();
    expect(stoppedFake.sent("/api/payment/")).toEqual([]);
    // The follow-ups that waited ran in order: the channel is ready and the balance asked.
    expect(runningFake.sent("/api/payment/").map((r) => r.path.split("?")[0])).toEqual(["/api/payment/readiness", "/api/payment/balance"]);
    expect(channelStatusFor(running.getView().wallet.readiness, running.getView().wallet.provider).canCreateOrder).toBe(true);

    // Once in, a click's operation runs inside the click: the download is there on return.
    running.exportLocalData();
    expect(runningFake.downloads).toHaveLength(2);
    running.setQuietWhenBusy(true);
    expect(running.getView().quietWhenBusy).toBe(true);
    running.stop();
  });
});
