// Desktop notifications: the document-start script's permission state and a
// decision's notification reaching the session's notification daemon (dunst).
import assert from "node:assert/strict";
import { before, describe, test } from "node:test";

import { hostSession, receivedNotifications, sleep, waitUntil, x } from "./support.mjs";

const notificationLog = process.env.VESSAMO_NOTIFICATION_LOG;
const received = receivedNotifications;

describe("desktop notifications", () => {
  const host = hostSession("notify");
  let session;

  before(async () => {
    assert.ok(notificationLog, "run inside scripts/xsession-run.sh");
    session = host.session;
    // 50 minutes at the desk: with the standard intensity the decision asks for a
    // focus recovery; with the strict one it asks to stand up (45 minutes).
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
  });

  test("a fresh profile reads default, not granted, and its state is read-only", async () => {
    // Other files of the same session may have left notifications in the log.
    const earlier = received().length;
    const state = await session.execute(() => {
      let error = "";
      try {
        Notification.permission = "granted";
      } catch (e) {
        error = e.message;
      }
      return { permission: Notification.permission, error };
    });
    assert.deepEqual(state, { permission: "default", error: "Readonly property" });
    await waitUntil("the decision to show", () => session.execute(() => document.body.innerText.includes("建议专注恢复")));
    // The decision prompts, but without permission nothing is shown.
    await sleep(1500);
    assert.deepEqual(received().slice(earlier), []);
  });

  test("after 启用桌面通知 a decision's headline and reason reach the notification daemon", async () => {
    await session.click("启用桌面通知");
    await session.waitForText("桌面通知已启用。");
    assert.equal(await session.execute(() => Notification.permission), "granted");

    const earlier = received().length;
    await session.click("严格");
    const [line] = await waitUntil("the notification at the daemon", () => received().length > earlier && received().slice(earlier));
    assert.deepEqual(line, ["Vessamo", "建议站起来活动", "本次久坐时长已经超过站立活动阈值。"]);
    const page = await session.execute(() => document.body.innerText);
    assert.ok(page.includes("建议站起来活动") && page.includes("本次久坐时长已经超过站立活动阈值。"));
  });

  test("a reload keeps the grant: the next decision is shown without asking again", async () => {
    const before = received().length;
    await session.execute(() => localStorage.setItem("vessamo_reminder_intensity", "gentle"));
    await session.reload();
    assert.equal(await session.execute(() => Notification.permission), "granted");
    // The first prompting decision of the new document goes straight to the daemon.
    const [, title] = await waitUntil("a decision's notification after the reload", () => received().slice(before)[0]);
    await session.waitForText(title);
  });

  test("the host grants without a prompt and shows what the constructor sends", async () => {
    const answer = await session.executeAsync(async () => {
      const asked = await Notification.requestPermission();
      const granted = await window.__VESSAMO_HOST__.invoke("plugin:notification|is_permission_granted", {});
      const made = new Notification("标题 ✓", { body: "第一行\n第二行" });
      return { asked, granted, permission: Notification.permission, title: made.title };
    });
    assert.deepEqual(answer.value, { asked: "granted", granted: true, permission: "granted", title: "标题 ✓" });
    await waitUntil("the constructor's notification", () => received().some(([, title]) => title === "标题 ✓"));
  });
});
