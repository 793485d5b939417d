// The page scrolls with the classic scrollbar, drawn once: WebKit's overlay
// scrollbar redraws itself twenty-odd times a second for as long as the pointer
// rests over the page, even when nothing on it moves. Checked on screen (a pointer
// resting over a page where nothing plays makes the host draw nothing) and in the
// web process's environment, where a user's own choice is kept.
import assert from "node:assert/strict";
import { describe, test } from "node:test";

import {
  drawnDuring,
  environmentOf,
  geometry,
  makeProfile,
  sleep,
  startHost,
  waitUntil,
  webProcessOf,
  x,
} from "./support.mjs";
import { seedProfile, seeds } from "../../../bench/hostStates.mjs";

describe("the page's scrollbar", () => {
  test("a pointer resting over a page where nothing plays makes the host draw nothing", async () => {
    // Reminders paused for the day: the player stays stopped and nothing on the page
    // moves. Started as a user starts it: under WebDriver the page gets a web process
    // of its own later.
    const profile = makeProfile("scrollbar");
    await seedProfile(profile, seeds.stopped);
    const host = startHost(profile);
    try {
      const window = await host.waitForWindow();
      // The lower cards arrive and the page settles after its load.
      await sleep(4000);
      // The pointer crosses the page and rests in its middle.
      const g = geometry(window);
      for (const [fx, fy] of [[0.2, 0.3], [0.5, 0.5]]) {
        x("xdotool", "mousemove", "--sync", String(Math.round(g.x + g.width * fx)), String(Math.round(g.y + g.height * fy)));
        await sleep(300);
      }
      await sleep(2000);
      // The clock may land in the window and redraw its few lines of text (the
      // minute's tick touches several places in both panels); the overlay
      // scrollbar drew ~150 strips here.
      const drawn = await drawnDuring(window, 3000);
      assert.ok(drawn.length <= 10,
        `${drawn.length} rectangles drawn in 3 s with the pointer resting over a still page: ${JSON.stringify(drawn.slice(0, 12))}`);
    } finally {
      await host.stop();
      profile.remove();
    }
  });
});

describe("the web process's scrollbar setting", () => {
  for (const { name, own, expected } of [
    { name: "classic unless the user chose", own: undefined, expected: "0" },
    { name: "the user's own choice kept", own: "1", expected: "1" },
  ]) {
    test(name, async () => {
      const profile = makeProfile("scrollbar-setting");
      const host = startHost(profile, own === undefined ? {} : { GTK_OVERLAY_SCROLLING: own });
      try {
        await host.waitForWindow();
        const web = await waitUntil("the web process", () => webProcessOf(host.pid));
        assert.equal(environmentOf(web).GTK_OVERLAY_SCROLLING, expected);
      } finally {
        await host.stop();
        profile.remove();
      }
    });
  }
});
