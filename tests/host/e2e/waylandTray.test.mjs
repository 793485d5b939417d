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

function outer(tool, args, options = {}) {
  return execFileSync(tool, args, { env: { ...process.env, DISPLAY: outerDisplay }, ...options });
}

/**
 * Weston learns where the pointer is from motion inside its window, and a move
 * to where the pointer already is makes none: each click comes after a move.
 */
function pointAndClick(px, py, button) {
  outer("xdotool", ["mousemove", "--sync", String(px - 4), String(py - 4)]);
  outer("xdotool", ["mousemove", "--sync", String(px), String(py)]);
  outer("xdotool", ["click", String(button)]);
}

/** Clicks an override-redirect window (the menu), which the compositor shows where XWayland says it is. */
function clickThroughCompositor(compositorWindow, id, button, { fx = 0.5, fy = 0.5 } = {}) {
  const target = geometry(id);
  const px = Math.round(compositorWindow.x + target.x + target.width * fx);
  const py = Math.round(compositorWindow.y + target.y + target.height * fy);
  pointAndClick(px, py, button);
}

/**
 * Where a managed window's picture is on the outer screen. The compositor places
 * managed X windows itself and does not tell XWayland, so their X positions are
 * not where they are drawn; the window's own pixels are looked up on the screen.
 */
function findOnScreen(id) {
  const { width, height } = geometry(id);
  const picture = execFileSync("import", ["-window", String(id), "-depth", "8", "rgb:-"], { maxBuffer: 1 << 24 });
  const screen = outer("import", ["-window", "root", "-depth", "8", "rgb:-"], { maxBuffer: 1 << 26 });
  const screenWidth = Number(outer("xdotool", ["getdisplaygeometry"], { encoding: "utf8" }).split(" ")[0]);
  const rowBytes = width * 3;
  const middle = Math.floor(height / 2);
  const needle = picture.subarray(middle * rowBytes, (middle + 1) * rowBytes);
  for (let at = screen.indexOf(needle); at !== -1; at = screen.indexOf(needle, at + 1)) {
    if (at % 3 !== 0) continue;
    const sx = (at / 3) % screenWidth;
    const sy = Math.floor(at / 3 / screenWidth) - middle;
    if (sy < 0 || sx + width > screenWidth) continue;
    let same = true;
    for (let row = 0; row < height && same; row += 1) {
      const start = ((sy + row) * screenWidth + sx) * 3;
      same = screen.compare(picture, row * rowBytes, (row + 1) * rowBytes, start, start + rowBytes) === 0;
    }
    if (same) return { x: sx, y: sy, width, height };
  }
  return undefined;
}

describe("in a Wayland session with a pointer", () => {
  let weston;
  let trayer;
  let compositorWindow;

  before(async () => {
    // Weston follows the pointer from the moment it enters its window, so the
    // pointer starts outside it (the window opens at the top left).
    outer("xdotool", ["mousemove", "--sync", "1590", "990"]);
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
    // Clicked only once trayer has taken it in: before that it is a bare window at the corner.
    const icon = await waitUntil("the tray icon inside trayer's panel", () => {
      const id = trayIconOfPid(host.pid);
      const panel = /^\s*(0x[0-9a-f]+) "panel"/m.exec(xTry("xwininfo", "-root", "-tree"))?.[1];
      if (!id || !panel) return undefined;
      const inPanel = new RegExp(`0x0*${Number(id).toString(16)}\\b`).test(xTry("xwininfo", "-tree", "-id", panel));
      return inPanel ? id : undefined;
    }, { timeout: 20000 });

    let menu;
    try {
      menu = await waitUntil("the tray menu", () => {
        const drawn = popupMenuOfPid(host.pid) ? undefined : findOnScreen(icon);
        if (drawn) pointAndClick(drawn.x + drawn.width / 2, drawn.y + drawn.height / 2, 3);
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
