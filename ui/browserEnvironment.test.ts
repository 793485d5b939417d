// @vitest-environment jsdom
import { describe, expect, it } from "vitest";
import { browserServiceClient, documentPage, hostVisibilityEvent } from "./browserEnvironment";

describe("the host's window visibility reaches the page port", () => {
  it("passes on a yes or no, ignores anything else, and stops after removal", () => {
    const heard: boolean[] = [];
    const remove = documentPage(window).listenHostVisibility((visible) => heard.push(visible));
    const send = (detail: unknown) => window.dispatchEvent(new CustomEvent(hostVisibilityEvent, { detail }));
    send({ visible: false });
    send({ visible: true });
    send({ visible: "false" });
    send(null);
    send(undefined);
    expect(heard).toEqual([false, true]);
    remove();
    send({ visible: false });
    expect(heard).toEqual([false, true]);
  });
});

describe("the service client loads its code with the first request", () => {
  it("answers none when its code cannot load, then loads it once on later requests and talks to the service", async () => {
    let loads = 0;
    const requests: string[] = [];
    const fakeWindow = {
      fetch: async (url: string) => {
        requests.push(String(url));
        return new Response(JSON.stringify({ data: { version: "1.2.3" } }), { status: 200, headers: { "Content-Type": "application/json" } });
      },
    } as unknown as Window;
    const client = browserServiceClient(fakeWindow, async () => {
      if (loads++ === 0) throw new TypeError("Failed to fetch dynamically imported module");
      return import("./service/serviceClient");
    });
    await expect(client.fetchLatestRelease()).resolves.toBeNull();
    expect(requests).toEqual([]);
    // Loaded once, for both requests.
    await Promise.all([client.fetchLatestRelease(), client.fetchPaymentReadiness()]);
    expect(loads).toBe(2);
    expect(requests.length).toBe(2);
  });
});

describe("inside the desktop host without a service address there is no service", () => {
  const reply = () => new Response(JSON.stringify({ data: { version: "1.2.3" } }), { status: 200, headers: { "Content-Type": "application/json" } });
  it.each([
    { where: "inside the host, no address", bridge: true, baseUrl: "", asks: false },
    { where: "inside the host, an address", bridge: true, baseUrl: "http://127.0.0.1:8787", asks: true },
    { where: "a website on the service's own origin", bridge: false, baseUrl: "", asks: true },
  ])("$where: asks the service $asks", async ({ bridge, baseUrl, asks }) => {
    const requests: string[] = [];
    let loads = 0;
    const fakeWindow = {
      fetch: async (url: string) => {
        requests.push(String(url));
        return reply();
      },
      ...(bridge ? { __VESSAMO_HOST__: { invoke: async () => null } } : {}),
    } as unknown as Window;
    const client = browserServiceClient(
      fakeWindow,
      async () => {
        loads += 1;
        return import("./service/serviceClient");
      },
      baseUrl,
    );
    const answers = await Promise.all([
      client.fetchLatestRelease(),
      client.requestDecision({} as Parameters<typeof client.requestDecision>[0]),
      client.reportEvent({ anonymousDeviceId: "d", eventType: "routine_completed", workState: "active_working", routineId: "r", actionId: "a", durationSeconds: 1, payload: {} }),
    ]);
    expect(requests.length > 0).toBe(asks);
    expect(loads > 0).toBe(asks);
    if (!asks) expect(answers).toEqual([null, null, false]);
    else expect(requests[0]).toBe(`${baseUrl}/downloads/latest.json`);
  });
});
