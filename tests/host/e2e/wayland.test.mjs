// The host in a Wayland session (weston's headless compositor). With XWayland it
// runs as an X11 client, so its tray icon sits in an X system tray (trayer, an X
// client of XWayland); without XWayland it runs on Wayland, has no tray and says so.
// The headless compositor has no input devices, so the icon's menu is clicked in
// waylandTray.test.mjs, under a compositor nested in the X session.
import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import { once } from "node:events";
import { after, before, describe, test } from "node:test";

import {
  makeProfile,
  sleep,
  startDriver,
  startHost,
  startWeston,
  trayIconOfPid,
  waitUntil,
  xTry,
} from "./support.mjs";

const trayUnavailable = "the tray icon is unavailable";

describe("in a Wayland session", () => {
  let weston;
  let trayer;

  before(async () => {
    weston = await startWeston();
    // The X tools of the helpers (xdotool, xprop, xwininfo) look at XWayland.
    process.env.DISPLAY = weston.display;
    trayer = spawn(
      "trayer",
      ["--edge", "top", "--align", "right", "--widthtype", "pixel", "--width", "96", "--heighttype", "pixel",
        "--height", "32", "--SetDockType", "true", "--transparent", "false", "--expand", "false"],
      { env: { ...process.env, ...weston.env }, stdio: "ignore" },
    );
    await waitUntil("trayer on XWayland", () => xTry("xwininfo", "-root", "-tree").includes('"panel"'), {
      timeout: 20000,
    });
  });

  after(async () => {
    if (trayer && trayer.exitCode === null && trayer.signalCode === null) {
      trayer.kill("SIGTERM");
      await once(trayer, "exit");
    }
    await weston?.stop();
  });

  test("with XWayland the host runs as an X11 client with its icon in the X system tray", async (t) => {
    const profile = makeProfile("wayland-x");
    t.after(() => profile.remove());
    const host = startHost(profile, weston.env);
    t.after(() => host.stop());
    // Both the main window and the icon are X windows of the host on XWayland.
    await host.waitForWindow();
    const icon = await waitUntil("the tray icon", () => trayIconOfPid(host.pid), { timeout: 20000 });
    const tree = xTry("xwininfo", "-root", "-tree");
    const panel = /^\s*(0x[0-9a-f]+) "panel"/m.exec(tree)?.[1];
    assert.ok(panel, "trayer's panel on XWayland");
    assert.match(xTry("xwininfo", "-tree", "-id", panel), new RegExp(`0x0*${Number(icon).toString(16)}\\b`),
      "the icon is embedded in trayer's panel");
    assert.equal(host.output().includes(trayUnavailable), false, host.output());
    const still = await Promise.race([host.exited, sleep(500).then(() => "running")]);
    assert.equal(still, "running", host.output());
  });

  test("without XWayland the host runs on Wayland and says that the tray is unavailable", async (t) => {
    const profile = makeProfile("wayland-only");
    t.after(() => profile.remove());
    profile.env = { ...profile.env, WAYLAND_DISPLAY: weston.env.WAYLAND_DISPLAY,
      XDG_RUNTIME_DIR: weston.env.XDG_RUNTIME_DIR, DISPLAY: "" };
    const host = startHost(profile);
    t.after(() => host.stop());
    await waitUntil("the log line about the tray", () => host.output().includes(trayUnavailable), {
      timeout: 20000,
    });
    // Driven through WebDriver: the page loads and the bridge answers on Wayland.
    const driver = await startDriver(profile);
    t.after(() => driver.stop());
    const session = await driver.newSession();
    t.after(() => session.quit());
    const snapshot = await session.invoke("get_native_sensing_snapshot");
    assert.equal(snapshot.ok, true, snapshot.error);
    assert.equal(snapshot.value.activeWindow, null, "no X11 foreground window under Wayland");
    // GTK itself complains that the headless compositor has no keyboard; the host logs no error.
    assert.equal(host.output().includes("vessamo-CRITICAL"), false, host.output());
    const still = await Promise.race([host.exited, sleep(500).then(() => "running")]);
    assert.equal(still, "running", "the first host did not end without its tray");
  });
});
