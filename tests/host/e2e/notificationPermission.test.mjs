// The user's answer on desktop notifications is kept with the host's web data: a
// fresh profile starts "default", and a granted permission holds across a reload,
// a restart and a minimised window.
import assert from "node:assert/strict";
import { existsSync, readFileSync } from "node:fs";
import { join } from "node:path";
import { after, before, describe, test } from "node:test";

import { makeProfile, receivedNotifications, startDriver, waitUntil, windowOfPid, x } from "./support.mjs";

const notificationLog = process.env.VESSAMO_NOTIFICATION_LOG;
const received = receivedNotifications;

const permissionState = (session) =>
  session.executeAsync(async () => ({
    permission: Notification.permission,
    granted: await window.__VESSAMO_HOST__.invoke("plugin:notification|is_permission_granted", {}),
  }));

describe("a kept notification permission", () => {
  let profile;
  let driver;
  let session;

  before(async () => {
    assert.ok(notificationLog, "run inside scripts/xsession-run.sh");
    profile = makeProfile("permission");
    driver = await startDriver(profile);
    session = await driver.newSession();
  });
  after(async () => {
    await session?.quit();
    await driver?.stop();
    profile?.remove();
  });

  test("a fresh profile starts default, and a grant holds across a reload and a restart", async () => {
    assert.deepEqual((await permissionState(session)).value, { permission: "default", granted: false });
    await session.click("启用桌面通知");
    await session.waitForText("桌面通知已启用。");
    const kept = join(profile.env.XDG_DATA_HOME, "vessamo", "notification-permission");
    assert.equal(readFileSync(kept, "utf8").trim(), "granted");

    await session.reload();
    assert.deepEqual((await permissionState(session)).value, { permission: "granted", granted: true });

    await session.quit();
    session = await driver.newSession();
    assert.deepEqual((await permissionState(session)).value, { permission: "granted", granted: true });
    // Nothing needs asking again: a construction reaches the daemon at once.
    await session.execute(() => new Notification("重启之后 ✓", { body: "仍然允许" }));
    await waitUntil("the notification after the restart", () => received().some(([, title]) => title === "重启之后 ✓"));
  });

  test("a fresh profile next to a granted one still starts default", async () => {
    const other = makeProfile("permission-fresh");
    const otherDriver = await startDriver(other);
    try {
      const fresh = await otherDriver.newSession();
      assert.deepEqual((await permissionState(fresh)).value, { permission: "default", granted: false });
      assert.equal(existsSync(join(other.env.XDG_DATA_HOME, "vessamo", "notification-permission")), false);
      await fresh.quit();
    } finally {
      await otherDriver.stop();
      other.remove();
    }
  });

  test("minimised, the next prompting decision still raises a notification", async () => {
    // 50 minutes at the desk with the gentle intensity: nothing prompts yet; the
    // strict one (chosen while minimised) asks to stand up.
    await session.execute(() => {
      const since = Date.now() - 50 * 60 * 1000;
      localStorage.setItem(
        "vessamo_sensing_v1",
        JSON.stringify({ sessionStartedAt: since, lastInputAt: Date.now(), lastBreakAt: since, lastStandAt: since, manualWorkState: "active_working" }),
      );
      localStorage.setItem("vessamo_reminder_intensity", "gentle");
    });
    await session.reload();
    const window = windowOfPid(await session.hostPid());
    x("xdotool", "mousemove", "500", "500"); // the desk is not idle
    x("xdotool", "windowminimize", "--sync", window);
    const before = received().length;
    await session.execute(() =>
      [...document.querySelectorAll("button")].find((b) => b.textContent.includes("严格")).click(),
    );
    const [, title] = await waitUntil("a notification while minimised", () => received().length > before && received().at(-1));
    assert.equal(title, "建议站起来活动");
    x("xdotool", "windowactivate", "--sync", window);
  });
});
