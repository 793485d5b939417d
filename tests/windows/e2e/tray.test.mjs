// The notification-area icon under Wine, docked in the session's system tray
// (trayer): left click raises the main window, right click opens the menu, whose
// "退出" ends the program with status 0 and takes the icon away; the icon comes
// back when the shell announces a restart.
import assert from "node:assert/strict";
import { afterEach, beforeEach, describe, test } from "node:test";

import {
  activeWindowName,
  clickAt,
  isViewable,
  sleep,
  startHarness,
  trayIcons,
  waitUntil,
  windowTree,
  x,
} from "./support.mjs";

const center = (w) => [w.x + Math.floor(w.width / 2), w.y + Math.floor(w.height / 2)];

describe("tray icon and menu under Wine", () => {
  let harness;
  let icon;

  beforeEach(async () => {
    await waitUntil("no tray icon left from before", () => trayIcons().length === 0);
    harness = startHarness(["tray"]);
    await harness.waitFor("ready");
    [icon] = await waitUntil("the icon in the system tray", () => {
      const icons = trayIcons();
      return icons.length === 1 && icons;
    });
  });
  afterEach(async () => {
    await harness.stop();
  });

  test("appears in the tray; a left click raises and focuses the main window", async () => {
    const mainId = x("xdotool", "search", "--name", "^Vessamo harness main$");
    const coverId = x("xdotool", "search", "--name", "^Vessamo harness cover$");
    x("xdotool", "windowactivate", "--sync", coverId);
    await waitUntil("the cover window in front", () => activeWindowName() === "Vessamo harness cover");
    clickAt(...center(icon), 1);
    await harness.waitFor("show");
    // Wine's foreground window is the main one, and it is raised above the cover.
    // (Wine 8 does not hand the X keyboard focus of a managed window to the window
    // manager, so the session's active window is not the measure here.)
    await harness.waitFor("focus front");
    await waitUntil("the main window above the cover", () => {
      const order = x("xprop", "-root", "_NET_CLIENT_LIST_STACKING").split("#")[1].split(",").map((id) => Number(id));
      return order.indexOf(Number(mainId)) > order.indexOf(Number(coverId));
    });
  });

  test("a right click opens the menu without raising the window; 退出 ends with status 0", async () => {
    const before = new Set(windowTree().map((w) => w.id));
    clickAt(...center(icon), 3);
    // The pop-up menu: a new window of the harness with room for two items.
    const menu = await waitUntil("the pop-up menu", () =>
      windowTree().find(
        (w) =>
          !before.has(w.id) &&
          w.class === "vessamo-win-test-harness.exe" &&
          w.height >= 30 &&
          w.width >= 40 &&
          isViewable(w.id),
      ),
    );
    assert.ok(!harness.lines.includes("show"), "the right click showed the window");
    // Items "打开 Vessamo" then "退出": the second item sits in the lower half.
    clickAt(menu.x + Math.floor(menu.width / 2), menu.y + Math.floor((menu.height * 3) / 4), 1);
    await harness.waitFor("exit 0");
    assert.equal(await harness.exited, 0);
    await waitUntil("the icon gone from the tray", () => trayIcons().length === 0);
    assert.ok(!harness.lines.includes("show"));
  });

  test("comes back when the shell restarts (stand-in: the harness drops the icon and announces TaskbarCreated)", async () => {
    harness.send("shell-restart");
    await harness.waitFor("icon-removed");
    await sleep(500);
    const [back] = await waitUntil("the icon back in the tray", () => {
      const icons = trayIcons();
      return icons.length === 1 && icons;
    });
    // Still the same working icon: a left click reaches the handlers.
    clickAt(...center(back), 1);
    await harness.waitFor("show");
  });
});
