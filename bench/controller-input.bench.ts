// @vitest-environment jsdom
// Prints the mean cost of one recorded input event: each key press writes the
// sensing record to real Web Storage (jsdom) and derives the agent's view again.
import { it } from "vitest";
import { createAgentController } from "../ui/agent/controller";
import { createFakeEnvironment, flush } from "../ui/agent/testing/fakeEnvironment";
import { webStorageStore } from "../ui/agent/localStore";
import { documentPage } from "../ui/browserEnvironment";

it("input events", async () => {
  const win = window;
  const fake = createFakeEnvironment({ start: Date.now() });
  const controller = createAgentController({ ...fake.env, store: webStorageStore(win.localStorage), page: documentPage(win) });
  await flush();
  const events = 10_000;
  const warmup = 1_000;
  for (let i = 0; i < warmup; i += 1) win.dispatchEvent(new KeyboardEvent("keydown"));
  const started = performance.now();
  for (let i = 0; i < events; i += 1) win.dispatchEvent(new KeyboardEvent("keydown"));
  const elapsed = performance.now() - started;
  controller.stop();
  const stored = win.localStorage.getItem("vessamo_sensing_v1");
  console.log(`controller input events: ${events} key presses, ${elapsed.toFixed(1)} ms in all, ${((elapsed / events) * 1000).toFixed(1)} µs per event (record written: ${stored !== null})`);
});
