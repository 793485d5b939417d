// The tray of a host that runs through XWayland, clicked for real: weston draws
// into a full-screen window of the private X session and passes that server's
// pointer on to its clients, so xdotool works on the outer server while the host,
// its icon and its menu live on XWayland. (XWayland's own faked input crashes it,
// and the headless compositor of wayland.test.mjs has no pointer at all.)
import assert from "node:assert/strict";
import { execFileSync, spawn } from "node:child_process";
import { once } from "node:events";
import { mkdirSync } from "node:fs";
import { join } from "node:path";
import { after, before, describe, test } from "node:test";

import {
  artifacts,
  geometry,
  makeProfile,
  popupMenuOfPid,
  startHost,
  startWeston,
  trayIconOfPid,
  waitUntil,
  xTry,
} from "./support.mjs";

const outerDisplay = process.env.DISPLAY;

/** Clicks a point given in XWayland's coordinates, through the outer X server. */
function clickThroughCompositor(compositorWindow, id, button, { fx = 0.5, fy = 0.5 } = {}) {
  const target = geometry(id);
  const px = Math.round(compositorWindow.x + target.x + target.width * fx);
  const py = Math.round(compositorWindow.y + target.y + target.height * fy);
  const outer = { env: { ...process.env, DISPLAY: outerDisplay }, stdio: "ignore" };
  execFileSync("xdotool", ["mousemove", "--sync", String(px), String(py)], outer);
  execFileSync("xdotool", ["click", String(button)], outer);
}

describe("in a Wayland session with a pointer", () => {
  let weston;
  let trayer;
  let compositorWindow;

  before(async () => {
    weston = await startWeston({ nested: true });
    const id = await waitUntil("weston's window", () =>
      xTry("xdotool", "search", "--classname", "^weston-").split("\n")[0]);
    compositorWindow = geometry(id);
    // From here the X tools of the helpers look at XWayland.
    process.env.DISPLAY = weston.display;
  });

  after(async () => {
    if (trayer && trayer.exitCode === null && trayer.signalCode === null) {
      trayer.kill("SIGTERM");
      await once(trayer, "exit");
    }
    await weston?.stop();
    process.env.DISPLAY = outerDisplay;
  });

  test("the tray icon's menu opens on a right click and 退出 ends the host with status 0", async (t) => {
    const profile = makeProfile("wayland-tray");
    t.after(() => profile.remove());
    const host = startHost(profile, weston.env);
    t.after(() => host.stop());
    await host.waitForWindow();
    // Started after the main window so that the compositor stacks the tray above it.
    trayer = spawn(
      "trayer",
      ["--edge", "top", "--align", "right", "--widthtype", "pixel", "--width", "96", "--heighttype", "pixel",
        "--height", "32", "--SetDockType", "true", "--transparent", "false", "--expand", "false"],
      { env: { ...process.env, ...weston.env }, stdio: "ignore" },
    );
    const icon = await waitUntil("the tray icon", () => trayIconOfPid(host.pid), { timeout: 20000 });

    let menu;
    try {
      menu = await waitUntil("the tray menu", () => {
        if (!popupMenuOfPid(host.pid)) clickThroughCompositor(compositorWindow, icon, 3);
        return popupMenuOfPid(host.pid);
      }, { interval: 1000, timeout: 30000 });
    } catch (error) {
      mkdirSync(artifacts, { recursive: true });
      execFileSync("import", ["-window", "root", join(artifacts, "wayland-tray-no-menu.png")],
        { env: { ...process.env, DISPLAY: outerDisplay } });
      throw error;
    }
    clickThroughCompositor(compositorWindow, menu, 1, { fy: 0.75 });

    const { code, signal } = await host.exited;
    assert.equal(signal, null, host.output());
    assert.equal(code, 0, host.output());
    assert.equal(trayIconOfPid(host.pid), undefined, "the icon went with the program");
  });
});
