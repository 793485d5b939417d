// @vitest-environment jsdom
import { options, render, type VNode } from "preact";
import { afterEach, describe, expect, it } from "vitest";
import { createAgentController, type AgentController } from "../agent/controller";
import { createFakeEnvironment, flush } from "../agent/testing/fakeEnvironment";
import { Dashboard } from "./Dashboard";

let controller: AgentController | null = null;
let root: HTMLElement | null = null;
afterEach(() => {
  if (root) render(null, root);
  controller?.stop();
});

/** Names of the components Preact renders while `action` runs. */
async function componentsRenderedDuring(action: () => Promise<void>): Promise<string[]> {
  const rendered: string[] = [];
  const previous = options.diffed;
  options.diffed = (vnode: VNode) => {
    if (typeof vnode.type === "function") rendered.push((vnode.type as { name: string }).name);
    previous?.(vnode);
  };
  try {
    await action();
  } finally {
    options.diffed = previous;
  }
  return rendered;
}

describe("the dashboard redraws only what changed", () => {
  it("a countdown tick renders the timer card alone", async () => {
    const fake = createFakeEnvironment({ start: Date.UTC(2026, 5, 16, 2, 0) });
    controller = createAgentController(fake.env);
    root = document.createElement("div");
    document.body.append(root);
    render(<Dashboard controller={controller} />, root);
    await flush();
    expect(root.querySelector(".timer-ring span")?.textContent).toBe("1:00");

    const rendered = await componentsRenderedDuring(() => fake.advance(1_000));
    expect(root.querySelector(".timer-ring span")?.textContent).toBe("0:59");
    expect(new Set(rendered)).toEqual(new Set(["TimerCard"]));
  });
});
