// @vitest-environment jsdom
import { options, render, type VNode } from "preact";
import { afterEach, describe, expect, it, vi } from "vitest";
import { createAgentController, type AgentController } from "../agent/controller";
import { createFakeEnvironment, flush } from "../agent/testing/fakeEnvironment";
import { Dashboard } from "./Dashboard";
import { progressPercent } from "./displayRules";

type Fake = ReturnType<typeof createFakeEnvironment>;
/** The desktop host's answer with the user at the keyboard; the host cannot run here. */
const hostSnapshot = { adapter: "desktop", os: "linux", arch: "x86_64", idleMs: 0, activeWindow: null, processId: 7 };

let controller: AgentController | null = null;
let root: HTMLElement | null = null;
afterEach(async () => {
  if (root) render(null, root);
  controller?.stop();
  // Preact runs effects after the next frame or 35 ms at the latest: let those timers fire
  // while the document exists, not after the test file's document is torn down.
  await new Promise((resolve) => setTimeout(resolve, 60));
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

/** Waits until the cards below the first screen have loaded, so their arrival is not taken for a redraw. */
async function lowerCardsLoaded(root: HTMLElement): Promise<void> {
  await vi.waitFor(() => expect(root.querySelector(".card-frame")).toBeNull(), { timeout: 10_000 });
}

describe("the dashboard redraws only what changed", () => {
  it("a countdown tick renders the timer card alone", async () => {
    const fake = createFakeEnvironment({ start: Date.UTC(2026, 5, 16, 2, 0) });
    controller = createAgentController(fake.env);
    root = document.createElement("div");
    document.body.append(root);
    render(<Dashboard controller={controller} />, root);
    await flush();
    await lowerCardsLoaded(root);
    expect(root.querySelector(".timer-ring span")?.textContent).toBe("1:00");

    // The countdown's text is replaced with its element, never edited in place: an
    // edited text node keeps WebKitGTK's display link running between ticks.
    const ring = root.querySelector(".timer-ring")!;
    const records: MutationRecord[] = [];
    const edits = new MutationObserver((found) => records.push(...found));
    edits.observe(ring, { subtree: true, characterData: true, childList: true });
    const rendered = await componentsRenderedDuring(() => fake.advance(1_000));
    records.push(...edits.takeRecords());
    edits.disconnect();
    expect(root.querySelector(".timer-ring span")?.textContent).toBe("0:59");
    expect(new Set(rendered)).toEqual(new Set(["TimerCard"]));
    expect(records.filter((r) => r.type === "characterData")).toEqual([]);
    expect(records.some((r) => r.type === "childList" && r.target === ring)).toBe(true);
  });
});

describe("nothing is painted while the window cannot be seen", () => {
  it.each([
    { name: "the host's window is minimised or covered (host faked)", hide: (f: Fake) => f.setHostVisible(false), show: (f: Fake) => f.setHostVisible(true) },
    { name: "the document is hidden", hide: (f: Fake) => f.setVisible(false), show: (f: Fake) => f.setVisible(true) },
  ])("$name: the ring and the coach hold still, and show the current values when seen again", async ({ hide, show }) => {
    const fake = createFakeEnvironment({ start: Date.UTC(2026, 5, 16, 2, 0), insideHost: true, nativeSnapshot: hostSnapshot });
    controller = createAgentController(fake.env);
    root = document.createElement("div");
    document.body.append(root);
    render(<Dashboard controller={controller} />, root);
    await flush();
    const ringText = () => root!.querySelector(".timer-ring span")?.textContent;
    const coach = () => root!.querySelector(".coach-card")!;
    expect(ringText()).toBe("1:00");
    expect(coach().classList.contains("is-offscreen")).toBe(false);

    await hide(fake);
    const rendered = await componentsRenderedDuring(() => fake.advance(3_000));
    expect(rendered).not.toContain("TimerCard");
    expect(ringText()).toBe("1:00");
    expect(coach().classList.contains("is-offscreen")).toBe(true);

    await show(fake);
    expect(ringText()).toBe("0:57");
    expect(root.querySelector(".timer-arc circle:last-child")?.getAttribute("stroke-dasharray")).toBe(`${progressPercent(60, 57)} 100`);
    expect(coach().classList.contains("is-offscreen")).toBe(false);
  });
});
