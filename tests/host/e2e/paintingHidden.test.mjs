// While a routine plays, the coach moves and the countdown ticks; once the main
// window is minimised or covered by a full-screen window, neither may repaint:
// no rendering update and no change inside either card (the coach's frames are
// changes of its parts' style). Seen again, both go on from where the routine stands.
import assert from "node:assert/strict";
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, before, describe, test } from "node:test";

import { hostSession, playMovingRoutine, sleep, startProbeWindow, waitUntil, windowOfPid, x } from "./support.mjs";


describe("coach and countdown while the window cannot be seen", () => {
  const host = hostSession("painting-hidden");
  let session;
  let window;
  const dir = mkdtempSync(join(tmpdir(), "vessamo-painting-"));

  before(async () => {
    session = host.session;
    window = windowOfPid(await session.hostPid());
    assert.ok(window, "the host's window");
    await playMovingRoutine(session);
  });
  after(() => rmSync(dir, { recursive: true, force: true }));

  /** Starts counting rendering updates and changes inside the two cards. */
  const watch = () =>
    session.execute(() => {
      const w = window;
      w.__frames = 0;
      const count = () => {
        w.__frames += 1;
        w.__frame = requestAnimationFrame(count);
      };
      w.__frame = requestAnimationFrame(count);
      w.__changes = [];
      w.__observer = new MutationObserver((records) => {
        for (const record of records) {
          const node = record.target instanceof Element ? record.target : record.target.parentElement;
          w.__changes.push(node?.closest(".coach-card") ? "coach" : "countdown");
        }
      });
      for (const card of document.querySelectorAll(".coach-card, .timer-card")) {
        w.__observer.observe(card, { subtree: true, childList: true, attributes: true, characterData: true });
      }
    });
  const seen = () =>
    session.execute(() => {
      const w = window;
      cancelAnimationFrame(w.__frame);
      w.__observer.disconnect();
      return {
        frames: w.__frames,
        changes: [...new Set(w.__changes)].sort(),
        countdown: document.querySelector(".timer-ring span").textContent,
      };
    });

  const cases = [
    {
      name: "minimised",
      async hide() {
        x("xdotool", "windowminimize", "--sync", window);
      },
      async show() {
        x("xdotool", "windowactivate", "--sync", window);
      },
    },
    {
      name: "covered by a full-screen window",
      async hide() {
        this.cover = await startProbeWindow(dir, "cover", "Cover");
        const [width, height] = x("xdotool", "getdisplaygeometry").split(" ");
        x("xdotool", "windowsize", "--sync", this.cover.id, width, height);
        x("xdotool", "windowmove", "--sync", this.cover.id, "0", "0");
        x("xdotool", "windowactivate", "--sync", this.cover.id);
      },
      async show() {
        await this.cover.stop();
      },
    },
  ];

  for (const c of cases) {
    test(`${c.name}: nothing repaints, and both go on when seen again`, async () => {
      // In front, the watch itself sees the coach and the countdown at work.
      await watch();
      await sleep(2500);
      const front = await seen();
      assert.ok(front.frames > 0, "rendering updates in front");
      assert.deepEqual(front.changes, ["coach", "countdown"], "the coach moves and the countdown ticks in front");

      await c.hide();
      await waitUntil("the page to stop painting", () =>
        session.execute(() => document.visibilityState === "hidden" && document.querySelector(".coach-card.is-offscreen") !== null),
      );
      await watch();
      await sleep(3500);
      const hidden = await seen();
      assert.deepEqual({ frames: hidden.frames, changes: hidden.changes }, { frames: 0, changes: [] });

      await c.show();
      await waitUntil("the page to paint again", () =>
        session.execute(() => document.visibilityState === "visible" && document.querySelector(".coach-card.is-offscreen") === null),
      );
      await watch();
      await sleep(2500);
      const again = await seen();
      assert.notEqual(again.countdown, hidden.countdown, "the countdown has moved on");
      assert.deepEqual(again.changes, ["coach", "countdown"], "the coach moves and the countdown ticks again");
    });
  }
});
