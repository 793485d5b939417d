import { afterEach, beforeAll, describe, expect, it } from "vitest";
import { loadCardOperations } from "./cardOperationsLoader";
import { createAgentController, type AgentController } from "./controller";
import { holdMessage } from "./desktop/desktopMessages";
import { createFakeEnvironment, flush, type Route } from "./testing/fakeEnvironment";

const minute = 60_000;
const t0 = Date.UTC(2026, 5, 16, 2, 0, 0);

let controller: AgentController | null = null;
afterEach(() => controller?.stop());
// As on the dashboard, where the cards that call these operations show once their code is in.
beforeAll(async () => {
  await loadCardOperations();
});

async function start(options: Parameters<typeof createFakeEnvironment>[0]) {
  const fake = createFakeEnvironment(options);
  controller = createAgentController(fake.env);
  await flush();
  return { fake, agent: controller };
}

/** A stored sensing record with the given minutes since break and stand at `now`. */
function sensingRecord(now: number, minutes: { sinceBreak: number; sinceStand: number; manual?: string }) {
  return JSON.stringify({
    sessionStartedAt: now - 200 * minute,
    lastInputAt: now,
    lastBreakAt: now - minutes.sinceBreak * minute,
    lastStandAt: now - minutes.sinceStand * minute,
    manualWorkState: minutes.manual ?? "active_working",
  });
}

const serviceDecision = (fields: Record<string, unknown>) => ({ status: 200, body: { decision: fields } });

describe("first start inside the desktop host", () => {
  it("guides a stand break at once and notifies once per pair of minute counts", async () => {
    const { fake, agent } = await start({ start: t0, insideHost: true, notificationPermission: true });
    const view = agent.getView();
    expect(view.currentDecision).toMatchObject({ interruptPolicy: "guide_now", recommendedRoutineId: "stand-break", tone: "normal" });
    expect(view.player).toEqual({ selectedRoutineId: "stand-break", actionIndex: 0, remainingSeconds: 60, running: true });
    expect(fake.notifications).toEqual([{ title: "建议站起来活动", body: "本次久坐时长已经超过站立活动阈值。" }]);
    expect(view.lastNotificationKey).toBe("guide_now:stand-break:74:74");

    await fake.advance(30_000);
    expect(agent.getView().snapshot.minutesSinceStand).toBe(74);
    expect(fake.notifications).toHaveLength(1);

    await fake.advance(30_000);
    expect(agent.getView().snapshot.minutesSinceStand).toBe(75);
    expect(fake.notifications).toHaveLength(2);
    expect(agent.getView().lastNotificationKey).toBe("guide_now:stand-break:75:75");
    // The countdown ran meanwhile: 60 ticks of a 60-second action move to the next one.
    expect(agent.getView().player).toMatchObject({ actionIndex: 1, remainingSeconds: 45, running: true });
  });

  it("asks host and service in order at start, and nothing more", async () => {
    const { fake } = await start({ start: t0, insideHost: true });
    expect(fake.calls.filter((c) => c !== "host:notify")).toEqual([
      "host:snapshot",
      "service:/api/decision",
      "host:autostart",
      "service:/downloads/latest.json",
      "service:/api/payment/readiness",
      "service:/api/payment/balance",
    ]);
    expect(fake.store.getItem("vessamo_sensing_v1")).not.toBeNull();
    expect(fake.store.getItem("vessamo_daily_stats_v1")).toBe(
      // No time with activity has passed yet today; the back-dated session is not today's activity.
      '{"date":"2026-06-16","completed":0,"snoozed":0,"totalActiveMinutes":0,"longestActiveSessionMinutes":74,"standBreaksCompleted":0}',
    );
  });

  it("completing the stand break restarts both times and plays the light prompt at once", async () => {
    const { fake, agent } = await start({ start: t0, insideHost: true, notificationPermission: true });
    await fake.advance(30_000);
    agent.completeRoutine();
    await flush();
    const view = agent.getView();
    expect(view.sensing).toMatchObject({ lastBreakAt: fake.now, lastStandAt: fake.now, manualWorkState: "active_working" });
    expect(view.counters).toMatchObject({ completed: 1, standBreaksCompleted: 1 });
    expect(view.currentDecision).toEqual({
      interruptPolicy: "quiet_prompt",
      recommendedRoutineId: "focus-reset",
      headline: "可以做轻量恢复",
      reason: "在疲劳明显前，先做一次低打扰恢复动作。",
      tone: "normal",
      nextStandMinutes: 60,
    });
    expect(view.player).toEqual({ selectedRoutineId: "focus-reset", actionIndex: 0, remainingSeconds: 20, running: true });
    expect(fake.notifications.at(-1)).toEqual({ title: "可以做轻量恢复", body: "在疲劳明显前，先做一次低打扰恢复动作。" });
    expect(JSON.parse(fake.store.getItem("vessamo_daily_stats_v1")!)).toMatchObject({ completed: 1, standBreaksCompleted: 1 });
  });
});

describe("notifications held while the user is busy", () => {
  it("keeps deciding and keying while held, says why, and shows the next one once the desktop is free", async () => {
    const { fake, agent } = await start({ start: t0, insideHost: true, notificationPermission: true });
    expect(agent.getView()).toMatchObject({ quietWhenBusy: true, notificationHold: null });
    expect(fake.notificationOptions.at(-1)).toEqual({ quietWhenBusy: true });

    for (const [reason, message] of [
      ["meeting", "会议中，暂不弹出通知"],
      ["full_screen", "全屏演示中，暂不弹出通知"],
      ["do_not_disturb", "勿扰模式已开启"],
    ] as const) {
      fake.setBusy(reason);
      await fake.advance(60_000);
      const view = agent.getView();
      expect(view.notificationHold).toBe(reason);
      expect(holdMessage(view.notificationHold)).toBe(message);
      // The decision and its key move on as if it had been shown; nothing waits for later.
      expect(view.currentDecision.interruptPolicy).toBe("guide_now");
      expect(view.lastNotificationKey).toBe(`guide_now:stand-break:${view.snapshot.minutesSinceLastBreak}:${view.snapshot.minutesSinceStand}`);
      // Only the decisions, never what the host answered, decide the notification line.
      expect(view.notificationMessage).toBe("桌面通知在安装版中可用。");
    }
    expect(fake.notifications).toHaveLength(1);

    fake.setBusy(null);
    await fake.advance(60_000);
    expect(fake.notifications).toHaveLength(2);
    expect(agent.getView().notificationHold).toBeNull();
  });

  it("drops the reason once the decision no longer prompts", async () => {
    const { fake, agent } = await start({ start: t0, insideHost: true, notificationPermission: true });
    fake.setBusy("do_not_disturb");
    await fake.advance(60_000);
    expect(agent.getView().notificationHold).toBe("do_not_disturb");
    // Reminders paused by the user: nothing prompts.
    agent.choosePause(30);
    await flush();
    expect(agent.getView().currentDecision.interruptPolicy).not.toMatch(/guide_now|quiet_prompt/);
    expect(agent.getView().notificationHold).toBeNull();
  });

  it("switched off, sends the setting, shows them all and clears the reason; the choice is kept", async () => {
    const { fake, agent } = await start({ start: t0, insideHost: true, notificationPermission: true });
    fake.setBusy("meeting");
    await fake.advance(60_000);
    expect(agent.getView().notificationHold).toBe("meeting");

    agent.setQuietWhenBusy(false);
    await flush();
    expect(agent.getView()).toMatchObject({ quietWhenBusy: false, notificationHold: null });
    expect(fake.store.getItem("vessamo_notification_quiet_when_busy")).toBe("false");
    await fake.advance(60_000);
    expect(fake.notificationOptions.at(-1)).toEqual({ quietWhenBusy: false });
    expect(fake.notifications).toHaveLength(2);

    const again = createFakeEnvironment({ start: fake.now, store: { vessamo_notification_quiet_when_busy: "false" } });
    const second = createAgentController(again.env);
    expect(second.getView().quietWhenBusy).toBe(false);
    second.stop();
  });
});

describe("notifications and snoozes", () => {
  it("a change of the snooze count alone sends no notification", async () => {
    const { fake, agent } = await start({
      start: t0,
      insideHost: true,
      notificationPermission: true,
      store: { vessamo_sensing_v1: sensingRecord(t0, { sinceBreak: 10, sinceStand: 10 }) },
    });
    expect(agent.getView().currentDecision.headline).toBe("可以做轻量恢复");
    expect(fake.notifications).toHaveLength(1);
    agent.snoozeRoutine();
    await flush();
    expect(agent.getView().counters.snoozed).toBe(1);
    expect(fake.sent("/api/decision")).toHaveLength(2);
    expect(fake.notifications).toHaveLength(1);
  });

  it("three snoozes turn the stand break into the short focus recovery", async () => {
    const { fake, agent } = await start({ start: t0, insideHost: true, notificationPermission: true });
    for (let i = 0; i < 3; i += 1) agent.snoozeRoutine();
    await flush();
    const view = agent.getView();
    expect(view.currentDecision).toMatchObject({ interruptPolicy: "quiet_prompt", recommendedRoutineId: "focus-reset", headline: "已选择短动作" });
    expect(view.player).toMatchObject({ selectedRoutineId: "focus-reset", running: true, remainingSeconds: 20 });
    expect(fake.notifications.map((n) => n.title)).toEqual(["建议站起来活动", "已选择短动作"]);
    expect(JSON.parse(fake.store.getItem("vessamo_daily_stats_v1")!).snoozed).toBe(3);
  });

  it("a service decision with the same key as the local one is not notified again", async () => {
    const { fake, agent } = await start({
      start: t0,
      insideHost: true,
      notificationPermission: true,
      route: (request) =>
        request.path === "/api/decision"
          ? serviceDecision({ interrupt_policy: "guide_now", recommended_routine_id: "stand-break", headline: "另一种说法", reason: "r", tone: "normal", next_stand_minutes: 0 })
          : { status: 404, body: "" },
    });
    expect(agent.getView().currentDecision.headline).toBe("另一种说法");
    expect(fake.notifications.map((n) => n.title)).toEqual(["建议站起来活动"]);
  });

  it("outside the host the key is used all the same and nothing is shown", async () => {
    const { fake, agent } = await start({ start: t0 });
    expect(fake.calls).toContain("host:notify");
    expect(fake.notifications).toEqual([]);
    expect(agent.getView().lastNotificationKey).toBe("guide_now:stand-break:74:74");
  });
});

describe("work hours, visibility and pause", () => {
  it("at 18:00 the agent goes quiet within 30 seconds while the buttons keep the sensed state", async () => {
    const before = new Date(2026, 5, 16, 17, 59, 10).getTime();
    const { fake, agent } = await start({
      start: before,
      store: {
        vessamo_work_hours_v1: '{"enabled":true,"start":"09:00","end":"18:00"}',
        vessamo_sensing_v1: sensingRecord(before, { sinceBreak: 10, sinceStand: 10, manual: "focused_working" }),
      },
    });
    expect(agent.getView()).toMatchObject({ effectiveWorkState: "focused_working", withinWorkHours: true });
    expect(agent.getView().player.running).toBe(true);
    await fake.advance(30_000);
    expect(agent.getView().effectiveWorkState).toBe("focused_working");
    await fake.advance(30_000);
    const view = agent.getView();
    expect(view.effectiveWorkState).toBe("off_work");
    expect(view.snapshot.workState).toBe("focused_working");
    expect(view.currentDecision).toMatchObject({ interruptPolicy: "pause", headline: "非工作时间保持安静" });
    expect(view.player.running).toBe(false);
    expect(fake.sent("/api/decision").at(-1)!.body).toMatchObject({ work_state: "off_work" });
  });

  it("a hidden page pauses as away and notifies nothing; coming back counts as input", async () => {
    const { fake, agent } = await start({
      start: t0,
      insideHost: true,
      notificationPermission: true,
      visible: false,
      store: { vessamo_sensing_v1: sensingRecord(t0 - 25 * minute, { sinceBreak: 10, sinceStand: 10, manual: "meeting" }) },
    });
    expect(agent.getView().snapshot).toMatchObject({ workState: "away", confidence: "medium", idleMinutes: 25 });
    expect(agent.getView().currentDecision).toMatchObject({ interruptPolicy: "pause", headline: "离开时暂停计时" });
    expect(agent.getView().player.running).toBe(false);
    expect(fake.notifications).toEqual([]);
    await fake.setVisible(true);
    expect(agent.getView().snapshot).toMatchObject({ workState: "meeting", idleMinutes: 0, pageVisible: true });
    expect(JSON.parse(fake.store.getItem("vessamo_sensing_v1")!).lastInputAt).toBe(fake.now);
  });

  it("input events are recorded and saved; the minutes advance only with the clock", async () => {
    const { fake, agent } = await start({ start: t0, store: { vessamo_sensing_v1: sensingRecord(t0 - 5 * minute, { sinceBreak: 0, sinceStand: 0 }) } });
    expect(agent.getView().snapshot.idleMinutes).toBe(5);
    await fake.advance(20_000);
    expect(agent.getView().sensingClock).toBe(t0);
    await fake.fire("window", "keydown");
    expect(agent.getView().snapshot.idleMinutes).toBe(0);
    expect(agent.getView().sensingClock).toBe(t0 + 20_000);
    expect(JSON.parse(fake.store.getItem("vessamo_sensing_v1")!).lastInputAt).toBe(t0 + 20_000);
  });

  it("a pause that ends takes effect at the next clock refresh", async () => {
    const end = t0 + 10 * minute;
    const { fake, agent } = await start({
      start: t0,
      store: {
        vessamo_reminder_pause_until: String(end),
        vessamo_sensing_v1: sensingRecord(t0, { sinceBreak: 10, sinceStand: 10 }),
      },
    });
    expect(agent.getView().currentDecision.headline).toBe("提醒已暂停");
    await fake.advance(10 * minute - 1);
    expect(agent.getView().remindersPaused).toBe(true);
    await fake.advance(30_000);
    expect(agent.getView().remindersPaused).toBe(false);
    expect(agent.getView().currentDecision.interruptPolicy).toBe("quiet_prompt");
    // The stored end stays; it reads as no pause at the next start.
    expect(fake.store.getItem("vessamo_reminder_pause_until")).toBe(String(end));
  });

  it("a routine picked by hand stays until the recommendation or the work state changes", async () => {
    const { fake, agent } = await start({ start: t0, store: { vessamo_sensing_v1: sensingRecord(t0, { sinceBreak: 40, sinceStand: 40 }) } });
    agent.selectRoutine("wrist-relief");
    await flush();
    expect(agent.getView().player.selectedRoutineId).toBe("wrist-relief");
    await fake.advance(30_000);
    expect(agent.getView().player.selectedRoutineId).toBe("wrist-relief");
    // 45 minutes since the break: the state becomes focused, and focus-reset is chosen again.
    await fake.advance(5 * minute);
    expect(agent.getView().snapshot.workState).toBe("focused_working");
    expect(agent.getView().player.selectedRoutineId).toBe("focus-reset");
  });
});

describe("decisions from the service", () => {
  it("drops an answer for an input that has changed, and falls back to the local rules on none", async () => {
    const decisions: ReturnType<typeof createFakeEnvironment>["requests"] = [];
    const route: Route = (request) => {
      if (request.path === "/api/decision") {
        decisions.push(request);
        return "defer";
      }
      return { status: 404, body: "" };
    };
    const { fake, agent } = await start({
      start: t0,
      insideHost: true,
      notificationPermission: true,
      route,
      store: { vessamo_sensing_v1: sensingRecord(t0, { sinceBreak: 10, sinceStand: 10 }) },
    });
    const first = decisions[0]!;
    agent.chooseIntensity("strict");
    await flush();
    const second = decisions[1]!;
    expect(second.body).toMatchObject({ reminder_intensity: "strict" });
    const localAfterChange = agent.getView().localDecision;

    first.reply(200, { decision: { interrupt_policy: "guide_now", recommended_routine_id: "wrist-relief", headline: "STALE", reason: "r", tone: "normal", next_stand_minutes: 0 } });
    await flush();
    expect(agent.getView().currentDecision).toEqual(localAfterChange);
    expect(agent.getView().player.selectedRoutineId).toBe("focus-reset");
    expect(fake.notifications.map((n) => n.title)).not.toContain("STALE");

    second.reply(200, { decision: { interrupt_policy: "guide_now", recommended_routine_id: "wrist-relief", headline: "服务端决策", reason: "来自服务", tone: "custom", next_stand_minutes: 3 } });
    await flush();
    expect(agent.getView().currentDecision).toEqual({
      interruptPolicy: "guide_now",
      recommendedRoutineId: "wrist-relief",
      headline: "服务端决策",
      reason: "来自服务",
      tone: "custom",
      nextStandMinutes: 3,
    });
    expect(agent.getView().player).toMatchObject({ selectedRoutineId: "wrist-relief", actionIndex: 0, remainingSeconds: 45, running: true });
    expect(fake.notifications.at(-1)).toEqual({ title: "服务端决策", body: "来自服务" });

    agent.chooseIntensity("gentle");
    await flush();
    decisions[2]!.reply(200, { decision: null });
    await flush();
    expect(agent.getView().currentDecision).toEqual(agent.getView().localDecision);
    expect(agent.getView().currentDecision.headline).toBe("可以做轻量恢复");
  });

  it("selects the first routine for an unknown recommended id, and a policy outside the five stops the player", async () => {
    const { agent } = await start({
      start: t0,
      route: (request) =>
        request.path === "/api/decision"
          ? serviceDecision({ interrupt_policy: "dance", recommended_routine_id: "nope", headline: "h", reason: "r", tone: "t", next_stand_minutes: 1 })
          : { status: 404, body: "" },
    });
    const view = agent.getView();
    expect(view.player.selectedRoutineId).toBe("nope");
    expect(view.playerView.routine.id).toBe("focus-reset");
    expect(view.player.running).toBe(false);
  });
});

describe("the routine player", () => {
  async function focusResetPlaying() {
    return start({ start: t0, store: { vessamo_sensing_v1: sensingRecord(t0, { sinceBreak: 10, sinceStand: 10 }) } });
  }

  it("runs focus-reset out after 110 ticks, and play after that counts again a second later", async () => {
    const { fake, agent } = await focusResetPlaying();
    expect(agent.getView().player).toEqual({ selectedRoutineId: "focus-reset", actionIndex: 0, remainingSeconds: 20, running: true });
    await fake.advance(19_000);
    expect(agent.getView().player).toMatchObject({ actionIndex: 0, remainingSeconds: 1 });
    await fake.advance(1_000);
    expect(agent.getView().player).toMatchObject({ actionIndex: 1, remainingSeconds: 45 });
    await fake.advance(89_000);
    expect(agent.getView().player).toMatchObject({ actionIndex: 2, remainingSeconds: 1, running: true });
    expect(agent.getView().counters.completed).toBe(0);
    await fake.advance(1_000);
    expect(agent.getView().player).toEqual({ selectedRoutineId: "focus-reset", actionIndex: 2, remainingSeconds: 0, running: false });
    expect(agent.getView().counters).toMatchObject({ completed: 1, standBreaksCompleted: 0 });
    // Running out is no break: the sensing times stay.
    expect(agent.getView().sensing.lastBreakAt).toBe(t0 - 10 * minute);
    await fake.advance(5_000);
    expect(agent.getView().counters.completed).toBe(1);
    agent.togglePlaying();
    await flush();
    await fake.advance(1_000);
    expect(agent.getView().counters.completed).toBe(2);
    expect(agent.getView().player.running).toBe(false);
  });

  it("restart under a pause stops at the first action; under a prompt it runs", async () => {
    const { agent } = await focusResetPlaying();
    agent.choosePause(30);
    await flush();
    expect(agent.getView().player.running).toBe(false);
    agent.nextAction();
    agent.nextAction();
    await flush();
    expect(agent.getView().player).toMatchObject({ actionIndex: 2, running: false, remainingSeconds: 45 });
    agent.restartRoutine();
    await flush();
    expect(agent.getView().player).toMatchObject({ actionIndex: 0, remainingSeconds: 20, running: false });
    agent.resumeReminders();
    await flush();
    expect(agent.getView().player.running).toBe(true);
    agent.togglePlaying();
    agent.restartRoutine();
    await flush();
    expect(agent.getView().player).toMatchObject({ actionIndex: 0, remainingSeconds: 20, running: true });
  });

  it("next on the last action changes nothing; next under a prompt plays the next action in full", async () => {
    const { fake, agent } = await focusResetPlaying();
    agent.togglePlaying();
    await flush();
    agent.nextAction();
    await flush();
    expect(agent.getView().player).toMatchObject({ actionIndex: 1, remainingSeconds: 45, running: true });
    agent.nextAction();
    await flush();
    await fake.advance(3_000);
    agent.nextAction();
    await flush();
    expect(agent.getView().player).toMatchObject({ actionIndex: 2, remainingSeconds: 42, running: true });
    await fake.advance(1_000);
    expect(agent.getView().player.remainingSeconds).toBe(41);
  });

  it("a change of policy restarts the current action's countdown", async () => {
    let answer: Record<string, unknown> | null = null;
    const { fake, agent } = await start({
      start: t0,
      store: { vessamo_sensing_v1: sensingRecord(t0, { sinceBreak: 10, sinceStand: 10 }) },
      route: (request) => (request.path === "/api/decision" && answer ? serviceDecision(answer) : { status: 404, body: "" }),
    });
    await fake.advance(5_000);
    expect(agent.getView().player.remainingSeconds).toBe(15);
    answer = { interrupt_policy: "guide_now", recommended_routine_id: "focus-reset", headline: "h", reason: "r", tone: "normal", next_stand_minutes: 0 };
    agent.chooseIntensity("strict");
    await flush();
    expect(agent.getView().currentDecision.interruptPolicy).toBe("guide_now");
    expect(agent.getView().player).toMatchObject({ actionIndex: 0, remainingSeconds: 20, running: true });
  });

  it("a hand-played routine under a non-prompting policy stops when the next action begins", async () => {
    const { fake, agent } = await focusResetPlaying();
    agent.choosePause(null);
    await flush();
    agent.togglePlaying();
    await flush();
    await fake.advance(20_000);
    expect(agent.getView().player).toMatchObject({ actionIndex: 1, remainingSeconds: 45, running: false });
  });
});

describe("completing and snoozing report events while sync is on", () => {
  it("reports a completion with the seconds spent, its position and the routine size", async () => {
    const { fake, agent } = await start({ start: t0 });
    await fake.advance(30_000);
    agent.completeRoutine();
    await flush();
    const event = fake.sent("/api/events")[0]!;
    expect(event.body).toEqual({
      anonymous_device_id: agent.getView().deviceId,
      event_type: "routine_completed",
      // The first-run state in force when the button was pressed, not the "active_working" completing brings.
      work_state: "focused_working",
      routine_id: "stand-break",
      action_id: "whole_body_stand_reset_001",
      duration_seconds: 30,
      occurred_at: "2026-06-16 02:00:30",
      payload: { actionIndex: 0, totalActions: 3 },
    });
  });

  it("reports a snooze with the seconds left and changes no sensing time", async () => {
    const { fake, agent } = await start({ start: t0 });
    agent.nextAction();
    await flush();
    await fake.advance(33_000);
    const before = agent.getView().sensing;
    agent.snoozeRoutine();
    await flush();
    expect(fake.sent("/api/events")[0]!.body).toMatchObject({
      event_type: "routine_snoozed",
      work_state: "focused_working",
      action_id: "legs_calf_raise_001",
      duration_seconds: 33,
      payload: { remainingSeconds: 12 },
    });
    expect(agent.getView().sensing).toEqual(before);
  });

  it("reports nothing while sync is off, yet counts", async () => {
    const { fake, agent } = await start({ start: t0, store: { vessamo_event_sync_enabled: "false" } });
    agent.snoozeRoutine();
    agent.completeRoutine();
    await flush();
    expect(fake.sent("/api/events")).toEqual([]);
    expect(agent.getView().counters).toMatchObject({ completed: 1, snoozed: 1 });
  });
});

describe("start and stop", () => {
  it("drops yesterday's counters at start and raises the longest stretch at once", async () => {
    const { agent } = await start({
      start: t0,
      store: {
        vessamo_daily_stats_v1: '{"date":"2026-06-15","completed":9,"snoozed":9,"totalActiveMinutes":999,"longestActiveSessionMinutes":99,"standBreaksCompleted":9}',
        vessamo_sensing_v1: sensingRecord(t0, { sinceBreak: 30, sinceStand: 30 }),
      },
    });
    expect(agent.getView().counters).toEqual({
      completed: 0,
      snoozed: 0,
      // The session began 200 minutes ago, but no time with activity has been seen yet today.
      totalActiveMinutes: 0,
      longestActiveSessionMinutes: 30,
      standBreaksCompleted: 0,
    });
  });

  it("with the player stopped, one timer wakes the page: every 30 s it moves the clock and polls the host", async () => {
    const { fake, agent } = await start({ start: t0, insideHost: true, nativeSnapshot: { adapter: "desktop", os: "linux", arch: "x86_64", idleMs: 0, activeWindow: null, processId: 7 } });
    agent.choosePause(30);
    await flush();
    expect(agent.getView().player.running).toBe(false);
    expect(fake.activeTimers).toBe(1);
    const polls = () => fake.calls.filter((call) => call === "host:snapshot").length;
    let published = 0;
    agent.subscribe(() => (published += 1));
    const before = polls();
    await fake.advance(29_999);
    expect(polls()).toBe(before);
    await fake.advance(1);
    expect(polls()).toBe(before + 1);
    expect(agent.getView().sensingClock).toBe(t0 + 30_000);
    // The clock's move and the host's answer are one change: the page renders once a wake.
    expect(published).toBe(1);
    expect(fake.activeTimers).toBe(1);
    await fake.advance(30_000);
    expect(polls()).toBe(before + 2);
  });

  it("a host slow to answer the poll holds the clock's move for 2 s at most, and its late answer still counts", async () => {
    const fake = createFakeEnvironment({ start: t0, insideHost: true });
    const answers: ((snapshot: ReturnType<typeof hostSnapshot> | null) => void)[] = [];
    const bridge = { ...fake.env.bridge, requestNativeSnapshot: () => new Promise<ReturnType<typeof hostSnapshot> | null>((resolve) => answers.push(resolve)) };
    controller = createAgentController({ ...fake.env, bridge });
    const agent = controller;
    await flush();
    answers.shift()!(hostSnapshot(0));
    await flush();
    agent.choosePause(30);
    await fake.advance(30_000);
    expect(answers).toHaveLength(1);
    expect(agent.getView().sensingClock).toBe(t0);
    await fake.advance(1_999);
    expect(agent.getView().sensingClock).toBe(t0);
    await fake.advance(1);
    expect(agent.getView().sensingClock).toBe(t0 + 32_000);
    // Only the clock's own timer is left; the wait ended with its move.
    expect(fake.activeTimers).toBe(1);
    await fake.advance(3_000);
    answers.shift()!(hostSnapshot(20_000));
    await flush();
    expect(agent.getView().sensingClock).toBe(t0 + 32_000);
    expect(agent.getView().nativeSnapshot?.idleMs).toBe(20_000);
    // A host that never answers: the clock moves on every wake all the same.
    await fake.advance(27_000);
    expect(answers).toHaveLength(1);
    await fake.advance(2_000);
    expect(agent.getView().sensingClock).toBe(t0 + 62_000);
    agent.stop();
    expect(fake.activeTimers).toBe(0);
  });

  it("stop removes listeners and timers and drops late answers", async () => {
    const route: Route = (request) => (request.path === "/api/decision" ? "defer" : { status: 404, body: "" });
    const { fake, agent } = await start({ start: t0, route });
    expect(fake.listenerCount()).toBe(6);
    // The sensing clock, which also polls the host, and the player's tick.
    expect(fake.activeTimers).toBeGreaterThanOrEqual(2);
    const before = agent.getView();
    agent.stop();
    expect(fake.listenerCount()).toBe(0);
    expect(fake.activeTimers).toBe(0);
    fake.sent("/api/decision")[0]!.reply(200, { decision: { interrupt_policy: "guide_now", headline: "late" } });
    await flush();
    await fake.advance(60_000);
    expect(agent.getView()).toBe(before);
    agent.completeRoutine();
    expect(agent.getView()).toBe(before);
  });

  it("a refused answer from the host or the service changes nothing and is never left unhandled", async () => {
    const fake = createFakeEnvironment({ start: t0, insideHost: true });
    const refuse = () => Promise.reject(new Error("refused"));
    const env = {
      ...fake.env,
      bridge: { ...fake.env.bridge, requestNativeSnapshot: refuse, getStartAtLogOn: refuse, requestNotificationPermission: refuse, setStartAtLogOn: refuse },
      service: { ...fake.env.service, requestDecision: refuse, fetchLatestRelease: refuse, requestServerExport: refuse },
    };
    const unhandled: unknown[] = [];
    const note = (reason: unknown) => unhandled.push(reason);
    process.on("unhandledRejection", note);
    try {
      controller = createAgentController(env);
      const agent = controller;
      await flush();
      const before = agent.getView();
      agent.requestNotificationPermission();
      agent.toggleStartAtLogOn();
      agent.exportServerData();
      await fake.advance(60_000);
      const after = agent.getView();
      expect(after).toMatchObject({
        nativeSnapshot: null,
        release: null,
        autostartEnabled: null,
        notificationMessage: before.notificationMessage,
        autostartMessage: before.autostartMessage,
        // Only the line set before asking stays: no answer ever came.
        dataMessage: "正在导出服务端健康数据...",
        currentDecision: after.localDecision,
      });
      expect(fake.downloads).toEqual([]);
      expect(unhandled).toEqual([]);
    } finally {
      process.off("unhandledRejection", note);
    }
  });
});

/** The host's answer with the given system idle time; the host itself is faked, as it cannot run here. */
function hostSnapshot(idleMs: number | null) {
  return { adapter: "desktop", os: "linux", arch: "x86_64", idleMs, activeWindow: null, processId: 4242 };
}

describe("a companion left running all day", () => {
  describe("presence inside the host comes from the system idle time, on the website from the page", () => {
    const cases = [
      { name: "host (faked): minimised with system idle 0", insideHost: true, workState: "focused_working", policy: "guide_now", notified: 1 },
      { name: "website: hidden page", insideHost: false, workState: "away", policy: "pause", notified: 0 },
    ];
    it.each(cases)("$name", async ({ insideHost, workState, policy, notified }) => {
      const { fake, agent } = await start({
        start: t0,
        insideHost,
        notificationPermission: true,
        visible: false,
        nativeSnapshot: hostSnapshot(0),
      });
      expect(agent.getView().snapshot).toMatchObject({ workState, pageVisible: false });
      expect(agent.getView().currentDecision.interruptPolicy).toBe(policy);
      expect(fake.notifications).toHaveLength(notified);
      const remaining = agent.getView().player.remainingSeconds;
      await fake.advance(60_000);
      if (insideHost) {
        // Reminders, notifications and the countdown go on behind a minimised window.
        expect(fake.notifications).toHaveLength(2);
        expect(agent.getView().player).toMatchObject({ running: true, actionIndex: 1 });
      } else {
        expect(agent.getView().player).toMatchObject({ running: false, remainingSeconds: remaining });
      }
    });
  });

  describe("inside the host an absence of 10 minutes or more is a break and a stand", () => {
    type Fake = Awaited<ReturnType<typeof start>>["fake"];
    const cases: {
      name: string;
      insideHost: boolean;
      act(fake: Fake): Promise<void>;
      /** Where the break and stand times end up, from the clock after acting; null when untouched. */
      breakAt: ((now: number) => number) | null;
    }[] = [
      {
        name: "system idle 11 minutes, then input in the window",
        insideHost: true,
        async act(fake) {
          fake.setNativeSnapshot(hostSnapshot(11 * minute));
          await fake.advance(30_000);
          fake.setNativeSnapshot(hostSnapshot(11 * minute + 20_000));
          await fake.advance(20_000);
          await fake.fire("window", "keydown");
        },
        breakAt: (now) => now,
      },
      {
        name: "system idle 11 minutes, then the host reports input 40 seconds ago",
        insideHost: true,
        async act(fake) {
          fake.setNativeSnapshot(hostSnapshot(11 * minute));
          await fake.advance(30_000);
          fake.setNativeSnapshot(hostSnapshot(40_000));
          await fake.advance(30_000);
        },
        breakAt: (now) => now - 40_000,
      },
      {
        name: "system idle 9 minutes, then input: no break",
        insideHost: true,
        async act(fake) {
          fake.setNativeSnapshot(hostSnapshot(9 * minute));
          await fake.advance(30_000);
          await fake.fire("window", "keydown");
        },
        breakAt: null,
      },
      {
        name: "the machine sleeps 3 hours",
        insideHost: true,
        act: (fake) => fake.jump(3 * 60 * minute),
        breakAt: (now) => now,
      },
      {
        name: "website: the machine sleeps 3 hours, no break",
        insideHost: false,
        act: (fake) => fake.jump(3 * 60 * minute),
        breakAt: null,
      },
    ];
    it.each(cases)("$name", async ({ insideHost, act, breakAt }) => {
      const { fake, agent } = await start({ start: t0, insideHost, nativeSnapshot: hostSnapshot(0) });
      const before = agent.getView().sensing;
      await act(fake);
      const sensing = agent.getView().sensing;
      const stored = JSON.parse(fake.store.getItem("vessamo_sensing_v1")!);
      if (breakAt) {
        expect(sensing).toMatchObject({ lastBreakAt: breakAt(fake.now), lastStandAt: breakAt(fake.now) });
        expect(stored).toMatchObject({ lastBreakAt: breakAt(fake.now), lastStandAt: breakAt(fake.now) });
        expect(agent.getView().snapshot.minutesSinceLastBreak).toBe(0);
        expect(agent.getView().snapshot.minutesSinceStand).toBe(0);
      } else {
        expect(sensing).toMatchObject({ lastBreakAt: before.lastBreakAt, lastStandAt: before.lastStandAt });
        expect(agent.getView().snapshot.minutesSinceLastBreak).toBeGreaterThanOrEqual(74);
      }
    });
  });

  it("at 00:00 UTC the counters start from the new day's record; yesterday's are never written under today's date", async () => {
    const beforeMidnight = Date.UTC(2026, 5, 16, 23, 59, 30);
    const fake = createFakeEnvironment({
      start: beforeMidnight,
      store: {
        vessamo_daily_stats_v1: '{"date":"2026-06-16","completed":5,"snoozed":2,"totalActiveMinutes":300,"longestActiveSessionMinutes":80,"standBreaksCompleted":1}',
        vessamo_sensing_v1: sensingRecord(beforeMidnight, { sinceBreak: 10, sinceStand: 10 }),
      },
    });
    const written: { date: string; completed: number; snoozed: number }[] = [];
    const store = fake.env.store!;
    const recording = {
      ...store,
      setItem(key: string, value: string) {
        if (key === "vessamo_daily_stats_v1") written.push(JSON.parse(value));
        store.setItem(key, value);
      },
    };
    controller = createAgentController({ ...fake.env, store: recording });
    const agent = controller;
    await flush();
    expect(agent.getView().counters).toMatchObject({ completed: 5, snoozed: 2 });

    await fake.advance(60_000);
    expect(agent.getView().counters).toMatchObject({ completed: 0, snoozed: 0, standBreaksCompleted: 0 });
    expect(JSON.parse(store.getItem("vessamo_daily_stats_v1")!)).toMatchObject({ date: "2026-06-17", completed: 0, snoozed: 0 });
    const oldDay = written.filter((r) => r.date === "2026-06-16");
    expect(oldDay.at(-1)).toMatchObject({ completed: 5, snoozed: 2 });
    expect(written.filter((r) => r.date === "2026-06-17").every((r) => r.completed === 0 && r.snoozed === 0)).toBe(true);

    agent.snoozeRoutine();
    await flush();
    expect(JSON.parse(store.getItem("vessamo_daily_stats_v1")!)).toMatchObject({ date: "2026-06-17", completed: 0, snoozed: 1 });
  });

  it("today's active minutes count time with activity in the UTC day, never more than the day has run", async () => {
    const day = 24 * 60 * minute;
    // Running for six days already; the last day of the week begins at 22:00.
    const sunday22 = Date.UTC(2026, 5, 21, 22, 0, 0);
    const sessionStartedAt = sunday22 - 6 * day - 22 * 60 * minute;
    const { fake, agent } = await start({
      start: sunday22,
      insideHost: true,
      nativeSnapshot: hostSnapshot(0),
      store: {
        vessamo_sensing_v1: JSON.stringify({ sessionStartedAt, lastInputAt: sunday22, lastBreakAt: sunday22, lastStandAt: sunday22, manualWorkState: "active_working" }),
        vessamo_daily_stats_v1: '{"date":"2026-06-21","completed":0,"snoozed":0,"totalActiveMinutes":1000,"longestActiveSessionMinutes":0,"standBreaksCompleted":0}',
        // Reminders paused, so the countdown does not tick through the day.
        vessamo_reminder_pause_until: String(sunday22 + 2 * day),
      },
    });
    for (let hour = 1; hour <= 4; hour += 1) {
      await fake.advance(60 * minute);
      const minutesIntoDay = Math.floor((fake.now % day) / minute);
      expect(agent.getView().counters.totalActiveMinutes).toBeLessThanOrEqual(minutesIntoDay);
    }
    // 02:00 on Monday: two hours with activity today, while the session has run a week.
    expect(agent.getView().counters.totalActiveMinutes).toBe(120);
    expect(agent.getView().counters.totalActiveMinutes).toBeLessThanOrEqual(1440);
    expect(agent.getView().snapshot.activeMinutes).toBe(7 * 24 * 60 + 120);

    // An hour away (system idle 25 minutes) adds nothing; being back adds again.
    fake.setNativeSnapshot(hostSnapshot(25 * minute));
    await fake.advance(60 * minute);
    expect(agent.getView().counters.totalActiveMinutes).toBeLessThanOrEqual(121);
    fake.setNativeSnapshot(hostSnapshot(0));
    await fake.advance(30 * minute);
    expect(agent.getView().counters.totalActiveMinutes).toBeGreaterThanOrEqual(149);
    expect(agent.getView().counters.totalActiveMinutes).toBeLessThanOrEqual(151);
  });

  it("a stored active count larger than the day has run shows no more than the day's minutes", async () => {
    const { agent } = await start({
      start: t0,
      store: {
        vessamo_daily_stats_v1: '{"date":"2026-06-16","completed":0,"snoozed":0,"totalActiveMinutes":5000,"longestActiveSessionMinutes":0,"standBreaksCompleted":0}',
      },
    });
    expect(agent.getView().counters.totalActiveMinutes).toBe(120);
  });

  it("the host's window visibility decides painting; the countdown runs on regardless", async () => {
    const { fake, agent } = await start({ start: t0, insideHost: true, nativeSnapshot: hostSnapshot(0) });
    expect(agent.getView().painting).toBe(true);
    await fake.setHostVisible(false);
    expect(agent.getView().painting).toBe(false);
    const remaining = agent.getView().player.remainingSeconds;
    await fake.advance(5_400);
    await fake.setHostVisible(true);
    expect(agent.getView().painting).toBe(true);
    expect(agent.getView().player.remainingSeconds).toBe(remaining - 5);
    await fake.setVisible(false);
    expect(agent.getView().painting).toBe(false);
  });

  it("unseen, the countdown wakes once per action, yet ends each action and the routine on time", async () => {
    const { fake, agent } = await start({ start: t0, insideHost: true, nativeSnapshot: hostSnapshot(0) });
    const { playerView, player: first } = agent.getView();
    const durations = playerView.actions.map((action) => action.durationSeconds);
    expect(first.running).toBe(true);
    expect(durations.length).toBeGreaterThan(1);
    const completed = agent.getView().counters.completed;
    let redraws = 0;
    agent.subscribe(() => (redraws += 1));

    await fake.setHostVisible(false);
    redraws = 0;
    // Just short of the first action's end: nothing has moved, nothing redrew.
    await fake.advance(durations[0]! * 1000 - 500);
    expect(agent.getView().player.actionIndex).toBe(0);
    expect(redraws).toBeLessThanOrEqual(Math.ceil(durations[0]! / 30));
    await fake.advance(500);
    expect(agent.getView().player).toMatchObject({ actionIndex: 1, remainingSeconds: durations[1], running: true });

    // Seen again mid-action: the countdown shows the seconds that passed unseen.
    await fake.advance(3_000);
    await fake.setHostVisible(true);
    expect(agent.getView().player.remainingSeconds).toBe(durations[1]! - 3);
    await fake.advance(1_000);
    expect(agent.getView().player.remainingSeconds).toBe(durations[1]! - 4);

    // Unseen to the routine's end: it stops and counts one completion.
    await fake.setHostVisible(false);
    const rest = durations.slice(1).reduce((sum, d) => sum + d, 0) - 4;
    await fake.advance(rest * 1000 + 100);
    expect(agent.getView().player.running).toBe(false);
    expect(agent.getView().counters.completed).toBe(completed + 1);
  });
});
