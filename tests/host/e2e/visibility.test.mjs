// The page hears "vessamo-host-visibility" when the main window is minimised or
// fully covered by another window, and again when it can be seen.
import assert from "node:assert/strict";
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, before, describe, test } from "node:test";

import { hostSession, startProbeWindow, waitUntil, windowOfPid, x } from "./support.mjs";

describe("window visibility told to the page", () => {
  const host = hostSession("visibility");
  let session;
  let window;
  const dir = mkdtempSync(join(tmpdir(), "vessamo-visibility-"));

  before(async () => {
    session = host.session;
    window = windowOfPid(await session.hostPid());
    assert.ok(window, "the host's window");
    await session.execute(() => {
      window.__heard = [];
      window.addEventListener("vessamo-host-visibility", (event) => window.__heard.push(event.detail.visible));
    });
  });
  after(() => rmSync(dir, { recursive: true, force: true }));

  const heard = () => session.execute(() => window.__heard);
  const clear = () => session.execute(() => (window.__heard = []));

  const cases = [
    {
      name: "minimised, then restored",
      async hide() {
        x("xdotool", "windowminimize", "--sync", window);
      },
      async show() {
        x("xdotool", "windowactivate", "--sync", window);
      },
    },
    {
      name: "covered by a full-screen window, then uncovered",
      async hide() {
        this.cover = await startProbeWindow(dir, "cover", "Cover");
        x("xdotool", "windowsize", "--sync", this.cover.id, "1600", "1000");
        x("xdotool", "windowmove", "--sync", this.cover.id, "0", "0");
        x("xdotool", "windowactivate", "--sync", this.cover.id);
      },
      async show() {
        await this.cover.stop();
      },
    },
  ];

  for (const c of cases) {
    test(c.name, async () => {
      await clear();
      await c.hide();
      await waitUntil("visible: false", async () => (await heard()).at(-1) === false);
      await c.show();
      await waitUntil("visible: true", async () => (await heard()).at(-1) === true);
      assert.deepEqual(await heard(), [false, true]);
    });
  }

  test("a partly covered window stays visible and hears nothing", async () => {
    await clear();
    const small = await startProbeWindow(dir, "small", "Small");
    try {
      x("xdotool", "windowactivate", "--sync", small.id);
      await new Promise((r) => setTimeout(r, 1000));
      assert.deepEqual(await heard(), []);
    } finally {
      await small.stop();
    }
  });
});
