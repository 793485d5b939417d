// The tray icon in a real XEmbed system tray (trayer): left click, right-click
// menu, "打开 Vessamo" and "退出".
import assert from "node:assert/strict";
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, afterEach, before, beforeEach, describe, test } from "node:test";

import {
  activeWindow,
  clickWindow,
  geometry,
  makeProfile,
  popupMenuOfPid,
  sleep,
  startHost,
  startProbeWindow,
  trayIconOfPid,
  waitUntil,
  x,
  xTry,
} from "./support.mjs";

describe("tray icon and menu", () => {
  let profile;
  let programs;
  let host;
  let mainWindow;
  let icon;
  let other;

  before(() => {
    programs = mkdtempSync(join(tmpdir(), "vessamo-tray-"));
  });
  after(() => rmSync(programs, { recursive: true, force: true }));

  beforeEach(async () => {
    profile = makeProfile("tray");
    host = startHost(profile);
    mainWindow = await host.waitForWindow();
    icon = await waitUntil("the tray icon", () => trayIconOfPid(host.pid));
    // Another program in front, so that bringing the host forward can be seen.
    other = await startProbeWindow(programs, "editor", "another program");
    x("xdotool", "windowactivate", "--sync", other.id);
    await waitUntil("the other program in front", () => activeWindow() === Number(other.id));
  });

  afterEach(async () => {
    x("xdotool", "key", "Escape");
    await other?.stop();
    await host?.stop();
    profile?.remove();
  });

  test("a left click brings the main window to the front without opening the menu", async () => {
    clickWindow(icon, 1);
    await waitUntil("the main window in front", () => activeWindow() === Number(mainWindow));
    assert.match(x("xwininfo", "-id", mainWindow), /IsViewable/);
    await sleep(300);
    assert.equal(popupMenuOfPid(host.pid), undefined);
  });

  test("a double click shows the window too", async () => {
    clickWindow(icon, 1, { repeat: 2 });
    await waitUntil("the main window in front", () => activeWindow() === Number(mainWindow));
    assert.equal(popupMenuOfPid(host.pid), undefined);
  });

  test("a right click opens the menu and leaves the window where it is", async () => {
    const before = geometry(mainWindow);
    clickWindow(icon, 3);
    const menu = await waitUntil("the tray menu", () => popupMenuOfPid(host.pid));
    assert.deepEqual(geometry(mainWindow), before);
    assert.equal(activeWindow(), Number(other.id), "the other program stays in front");
    const size = geometry(menu);
    assert.ok(size.height >= 40 && size.height < 200, `a two-item menu, ${size.height} px high`);
    x("xdotool", "key", "Escape");
    await waitUntil("the menu to close", () => popupMenuOfPid(host.pid) === undefined);
  });

  test("打开 Vessamo brings the main window to the front", async () => {
    clickWindow(icon, 3);
    const menu = await waitUntil("the tray menu", () => popupMenuOfPid(host.pid));
    clickWindow(menu, 1, { fy: 0.25 });
    await waitUntil("the main window in front", () => activeWindow() === Number(mainWindow));
    assert.equal(host.output().includes("CRITICAL"), false);
  });

  test("退出 ends the program with status 0 and the icon goes with it", async () => {
    clickWindow(icon, 3);
    const menu = await waitUntil("the tray menu", () => popupMenuOfPid(host.pid));
    clickWindow(menu, 1, { fy: 0.75 });
    const { code, signal } = await host.exited;
    assert.equal(signal, null);
    assert.equal(code, 0, host.output());
    assert.equal(xTry("xwininfo", "-id", icon), "", "the icon's window is gone");
    assert.equal(trayIconOfPid(host.pid), undefined);
  });
});
