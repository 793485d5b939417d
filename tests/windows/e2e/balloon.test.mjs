// A notification raised as a balloon of the tray icon: Wine shows it as a pop-up
// window of its shell beside the tray, with the title and the text.
import assert from "node:assert/strict";
import { after, describe, test } from "node:test";

import { isViewable, startHarness, trayIcons, waitUntil, windowTree } from "./support.mjs";

describe("balloon notification under Wine", () => {
  let harness;
  after(async () => harness?.stop());

  test("a balloon appears beside the tray icon", async () => {
    await waitUntil("no tray icon left from before", () => trayIcons().length === 0);
    const shellPopups = () =>
      windowTree().filter(
        (w) => w.parent === "root" && w.class === "explorer.exe" && w.width >= 40 && w.height >= 30 && isViewable(w.id),
      );
    const before = new Set(shellPopups().map((w) => w.id));
    harness = startHarness(["balloon", "建议站起来活动", "已经坐了 60 分钟"]);
    await harness.waitFor("ready");
    const [icon] = await waitUntil("the icon in the tray", () => trayIcons().length === 1 && trayIcons());
    const balloon = await waitUntil("the balloon", () => shellPopups().find((w) => !before.has(w.id)));
    // Next to the icon: the tray sits at the top right of the screen.
    assert.ok(Math.abs(balloon.y - (icon.y + icon.height)) < 80, JSON.stringify({ balloon, icon }));
    assert.ok(balloon.x + balloon.width >= icon.x, JSON.stringify({ balloon, icon }));
  });
});
