// While a routine plays, the host may draw into its window only where the coach
// moves and where the countdown ticks: every rectangle the X server sees drawn
// (DAMAGE) lies inside the coach card or the countdown's ring. Checked for every
// action of the routine, since each moves other parts of the figure; a wider
// rectangle (an overflowing shadow or transform, another element repainting)
// costs a repaint of everything beneath it on every frame.
import assert from "node:assert/strict";
import { describe, test } from "node:test";

import { drawnDuring, hostSession, playMovingRoutine, sleep, waitUntil, windowOfPid } from "./support.mjs";

// Anti-aliased edges may be drawn a pixel or two outside an element's box.
const slack = 2;

const inside = ([x, y, w, h], box) =>
  x >= box.x - slack && y >= box.y - slack && x + w <= box.x + box.width + slack && y + h <= box.y + box.height + slack;

const animatedBoxes = (session) =>
  session.execute(() =>
    [".coach-card", ".timer-ring"].map((selector) => {
      const r = document.querySelector(selector).getBoundingClientRect();
      return { x: r.x, y: r.y, width: r.width, height: r.height };
    }),
  );

// After a load WebKit shows its overlay scrollbar and fades it out over several
// seconds, and the cards below the first screen arrive: waits for the page's own
// drawing to end, all but the coach's and the countdown's.
async function untilOnlyTheCoachDraws(session, window) {
  await waitUntil("the lower cards", () => session.execute(() => document.querySelector('[aria-busy="true"]') === null));
  await waitUntil(
    "nothing but the coach and the countdown to draw",
    async () => {
      const [coach, ring] = await animatedBoxes(session);
      return (await drawnDuring(window, 3000)).every((r) => inside(r, coach) || inside(r, ring));
    },
    { timeout: 30000, interval: 0 },
  );
}

describe("what the host draws while a routine plays", () => {
  const host = hostSession("painting-region");

  test("only the coach card and the countdown's ring, in every action of the routine", async () => {
    const session = host.session;
    const window = windowOfPid(await session.hostPid());
    assert.ok(window, "the host's window");
    await playMovingRoutine(session);
    await untilOnlyTheCoachDraws(session, window);

    const actions = await session.execute(() => document.querySelector(".timer-text .eyebrow").textContent);
    const count = Number(/\/\s*(\d+)/.exec(actions)[1]);
    assert.ok(count >= 2, `a routine of several actions (${actions})`);
    const seen = [];
    for (let index = 0; index < count; index++) {
      if (index > 0) {
        // A new action redraws its title and instruction once; what follows is the action itself.
        await session.execute(() => document.querySelector('button[aria-label="Next action"]').click());
        await sleep(1200);
      }
      const state = await session.execute(() => {
        const box = (selector) => {
          const r = document.querySelector(selector).getBoundingClientRect();
          return { x: r.x, y: r.y, width: r.width, height: r.height };
        };
        return {
          action: document.querySelector(".timer-text h3").textContent,
          moving: document.querySelector(".coach-card.is-running") !== null,
          coach: box(".coach-card"),
          ring: box(".timer-ring"),
        };
      });
      assert.ok(state.moving, `the coach moves in ${state.action}`);
      // The fault this guards against repaints with each frame the coach draws. A single
      // draw elsewhere (the clock changing a text, the page exposed again under a window
      // that went away) is not it: up to three windows are watched, and one without any
      // stray rectangle will do.
      let drawn;
      let stray;
      for (let attempt = 0; attempt < 3; attempt++) {
        drawn = await drawnDuring(window, 3000);
        stray = drawn.filter((r) => !inside(r, state.coach) && !inside(r, state.ring));
        if (stray.length === 0) break;
      }
      seen.push({
        action: state.action,
        coach: drawn.some((r) => inside(r, state.coach)),
        ring: drawn.some((r) => inside(r, state.ring)),
        stray: stray.map((r) => r.join(",")),
      });
    }
    assert.deepEqual(
      seen,
      seen.map((s) => ({ action: s.action, coach: true, ring: true, stray: [] })),
      "each action draws its coach and its countdown, and nothing else",
    );
  });
});

describe("what the host draws when a text in a card changes", () => {
  const host = hostSession("painting-text");

  // A changed minute is the dashboard's most frequent change while nothing plays. WebKit
  // lays out again everything whose size depends on the changed text: when that reached
  // the page's columns, each such text repainted a whole column, shadows and all; in a
  // grid of tiles it repainted every tile of the grid. So a tile's text may draw only
  // inside its tile.
  test("only inside the card, or the tile, that holds the text", async () => {
    const session = host.session;
    const window = windowOfPid(await session.hostPid());
    assert.ok(window, "the host's window");
    await untilOnlyTheCoachDraws(session, window);
    const seen = [];
    for (const [text, card] of [
      [".status-title", ".state-block"],
      [".sensing-signal strong", ".sensing-signal"],
      [".signal strong", ".signal"],
      [".agent-card p", ".agent-card"],
      [".timer-text .eyebrow", ".coach-stage .timer-card"],
    ]) {
      let drawn;
      let boxes;
      let stray;
      // The coach and the countdown may be drawing meanwhile, and a clock's tick may land
      // in a window: up to three tries, one with nothing drawn outside the card will do.
      for (let attempt = 0; attempt < 3; attempt++) {
        const watching = drawnDuring(window, 1500);
        await sleep(300);
        boxes = await session.execute(
          (text, card) => {
            const box = (element) => {
              const r = element.getBoundingClientRect();
              return { x: r.x, y: r.y, width: r.width, height: r.height };
            };
            const changed = document.querySelector(text);
            changed.textContent = `${changed.textContent}·`;
            return {
              card: box(changed.closest(card)),
              coach: box(document.querySelector(".coach-card")),
              ring: box(document.querySelector(".timer-ring")),
            };
          },
          text,
          card,
        );
        drawn = (await watching).filter((r) => !inside(r, boxes.coach) && !inside(r, boxes.ring));
        stray = drawn.filter((r) => !inside(r, boxes.card));
        if (stray.length === 0 && drawn.length > 0) break;
      }
      seen.push({ text, drawn: drawn.length > 0, stray: stray.map((r) => r.join(",")) });
    }
    assert.deepEqual(
      seen,
      seen.map((s) => ({ text: s.text, drawn: true, stray: [] })),
      "each change is drawn, and only inside its card or tile",
    );
  });
});
