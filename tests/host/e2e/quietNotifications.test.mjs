// Notifications held back while the user is busy: another program's full-screen
// window in front, a meeting application in front, or the notification daemon
// paused (dunst's Do Not Disturb). Each reload of the page is a fresh document whose
// first prompting decision asks for a notification at once; what reaches the daemon
// is read from its record.
import assert from "node:assert/strict";
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, before, describe, test } from "node:test";

import { activeWindow, hostSession, receivedNotifications, startProbeWindow, waitUntil, windowOfPid, x } from "./support.mjs";

const held = {
  meeting: "会议中，暂不弹出通知",
  fullScreen: "全屏演示中，暂不弹出通知",
  doNotDisturb: "勿扰模式已开启",
};
const settingLabel = "会议、全屏和勿扰时不弹出通知";

describe("notifications held while the user is busy", () => {
  const host = hostSession("quiet");
  let session;
  let programs;

  /** The check box of the setting; its card loads after the first paint, so wait for it. */
  const settingChecked = async () => {
    await session.waitForText(settingLabel);
    return session.execute((label) => {
      const row = [...document.querySelectorAll("label.toggle-row")].find((l) => l.textContent.includes(label));
      return row.querySelector("input").checked;
    }, settingLabel);
  };

  /** The texts of the held-reason line, empty when none is shown. */
  const holdLine = () => session.execute(() => document.querySelector(".notification-hold")?.textContent ?? "");

  /**
   * Reloads the page, whose first decision prompts, and waits for the host's answer:
   * a held-reason line, or the notification at the daemon. Answers what arrived.
   */
  async function promptOnce(expectHeld) {
    const earlier = receivedNotifications().length;
    await session.reload();
    await session.waitForText("建议专注恢复");
    if (expectHeld) {
      await waitUntil(`the line "${expectHeld}"`, async () => (await holdLine()) === expectHeld);
    } else {
      await waitUntil("the notification at the daemon", () => receivedNotifications().length > earlier);
      assert.equal(await holdLine(), "");
    }
    return receivedNotifications().slice(earlier);
  }

  async function inFront(id) {
    x("xdotool", "windowactivate", "--sync", id);
    await waitUntil("the window in front", () => activeWindow() === Number(id));
  }

  async function hostInFront() {
    await inFront(windowOfPid(await session.hostPid()));
  }

  /** A probe window of a program with `name`, full screen when asked. */
  async function program(name, { fullScreen = false } = {}) {
    const probe = await startProbeWindow(programs, name, `${name} window`);
    if (fullScreen) {
      x("wmctrl", "-i", "-r", probe.id, "-b", "add,fullscreen");
      await waitUntil("the full-screen state", () => x("xprop", "-id", probe.id, "_NET_WM_STATE").includes("_NET_WM_STATE_FULLSCREEN"));
    }
    await inFront(probe.id);
    return probe;
  }

  before(async () => {
    programs = mkdtempSync(join(tmpdir(), "vessamo-quiet-programs-"));
    session = host.session;
    // 50 minutes at the desk: every fresh document's decision asks for a focus recovery.
    await session.execute(() => {
      const since = Date.now() - 50 * 60 * 1000;
      localStorage.setItem(
        "vessamo_sensing_v1",
        JSON.stringify({ sessionStartedAt: since, lastInputAt: Date.now(), lastBreakAt: since, lastStandAt: since, manualWorkState: "active_working" }),
      );
      localStorage.setItem("vessamo_reminder_intensity", "standard");
    });
    x("xdotool", "mousemove", "500", "500"); // the desk is not idle
    await session.reload();
    await session.click("启用桌面通知");
    await session.waitForText("桌面通知已启用。");
    assert.equal(await session.execute(() => localStorage.getItem("vessamo_notification_quiet_when_busy")), null);
    assert.equal(await settingChecked(), true, "on by default");
  });

  after(() => {
    x("dunstctl", "set-paused", "false");
    rmSync(programs, { recursive: true, force: true });
  });

  test("another program's full-screen window holds it; once gone the next one is shown", async () => {
    const slides = await program("slides-viewer", { fullScreen: true });
    try {
      assert.deepEqual(await promptOnce(held.fullScreen), []);
    } finally {
      await slides.stop();
    }
    await hostInFront();
    const [line] = await promptOnce(null);
    assert.deepEqual(line.slice(0, 2), ["Vessamo", "建议专注恢复"]);
  });

  test("Vessamo's own window in full screen holds nothing", async () => {
    const own = windowOfPid(await session.hostPid());
    await inFront(own);
    x("wmctrl", "-i", "-r", own, "-b", "add,fullscreen");
    try {
      await waitUntil("the host in full screen", () => x("xprop", "-id", own, "_NET_WM_STATE").includes("_NET_WM_STATE_FULLSCREEN"));
      assert.equal((await promptOnce(null)).length, 1);
    } finally {
      x("wmctrl", "-i", "-r", own, "-b", "remove,fullscreen");
    }
  });

  test("a window of another program that is not full screen holds nothing", async () => {
    const editor = await program("text-editor");
    try {
      assert.equal((await promptOnce(null)).length, 1);
    } finally {
      await editor.stop();
    }
  });

  test("a meeting application in front holds it", async () => {
    const zoom = await program("zoom");
    try {
      assert.deepEqual(await promptOnce(held.meeting), []);
    } finally {
      await zoom.stop();
    }
  });

  test("with the daemon paused (Do Not Disturb) nothing is sent, and the panel says why", async () => {
    await hostInFront();
    x("dunstctl", "set-paused", "true");
    try {
      assert.deepEqual(await promptOnce(held.doNotDisturb), []);
      await session.execute(() => document.querySelector(".notification-hold").scrollIntoView({ block: "center" }));
      await session.screenshot("quiet-do-not-disturb.png");
    } finally {
      x("dunstctl", "set-paused", "false");
    }
    // Nothing waited in the daemon's queue either.
    const before = receivedNotifications().length;
    await promptOnce(null);
    // All of them, so that an extra one shows what it was.
    assert.deepEqual(
      receivedNotifications().slice(before).map(([, summary]) => summary),
      ["建议专注恢复"],
    );
  });

  test("switched off, the setting is kept and a full-screen meeting no longer holds anything", async () => {
    await session.waitForText(settingLabel);
    await session.execute((label) => {
      const row = [...document.querySelectorAll("label.toggle-row")].find((l) => l.textContent.includes(label));
      row.querySelector("input").click();
    }, settingLabel);
    assert.equal(await session.execute(() => localStorage.getItem("vessamo_notification_quiet_when_busy")), "false");
    const zoom = await program("zoom", { fullScreen: true });
    try {
      const [line] = await promptOnce(null);
      assert.equal(line[1], "建议专注恢复");
      assert.equal(await settingChecked(), false, "the new document reads the kept setting");
    } finally {
      await zoom.stop();
    }
  });
});
