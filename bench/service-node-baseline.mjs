// The baseline for the service benchmark: what a user would pick instead, a plain
// Node.js `http` server doing the same JSON work for POST /api/decision and
// POST /api/events (read the body, parse, check every member, decide, answer JSON).
// It stores nothing, so it does strictly less than the service, which commits every
// decision and event to its database before answering.
import { createServer } from "node:http";

const port = Number(process.env.PORT ?? 0);
const deviceId = /^vs_[0-9A-Za-z_]{14,24}$/;
const isCount = (v) => Number.isInteger(v) && v >= 0 && v <= 2147483647;
const isText = (v, max) => typeof v === "string" && v.length > 0 && v.length <= max;
const reportTime = /^\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2}$/;

function thresholds(intensity) {
  if (intensity === "gentle") return [90, 75];
  if (intensity === "strict") return [45, 45];
  return [70, 60];
}

function decide(i) {
  const [breakMinutes, standMinutes] = thresholds(i.reminder_intensity);
  const toStand = Math.max(0, standMinutes - i.minutes_since_stand);
  const d = (interrupt_policy, recommended_routine_id, headline, reason, tone, next_stand_minutes) => ({
    interrupt_policy, recommended_routine_id, headline, reason, tone, next_stand_minutes,
  });
  if (i.reminders_paused === true) return d("pause", null, "提醒已暂停", "暂停结束前不触发久坐提醒。", "paused", 0);
  if (i.work_state === "away") return d("pause", null, "离开时暂停计时", "电脑活动恢复前，不打扰用户。", "paused", 0);
  if (i.work_state === "off_work") return d("pause", null, "非工作时间保持安静", "当前不在设定工作时间内，Agent 不触发久坐提醒。", "paused", 0);
  if (i.work_state === "meeting") return d("suppress", "meeting-recovery", "会议中暂不打扰", "会议结束后再启动恢复动作。", "suppressed", toStand);
  if (i.work_state === "nap_or_rest") return d("queue_recovery", "meeting-recovery", "休息后安排恢复", "下一次提醒会使用轻柔恢复动作，而不是强打断。", "rest", 0);
  if (i.snoozes_today >= 3) return d("quiet_prompt", "focus-reset", "已选择短动作", "近期跳过较多，先用更短的引导动作降低打扰。", "gentle", toStand);
  if (i.minutes_since_stand >= standMinutes) return d("guide_now", "stand-break", "建议站起来活动", "本次久坐时长已经超过站立活动阈值。", "normal", 0);
  if (i.minutes_since_last_break >= breakMinutes || (i.work_state === "focused_working" && i.reminder_intensity !== "gentle")) {
    return d("quiet_prompt", "focus-reset", "建议专注恢复", "长时间专注后，适合做眼睛、颈部和肩部恢复。", "gentle", toStand);
  }
  return d("quiet_prompt", "focus-reset", "可以做轻量恢复", "在疲劳明显前，先做一次低打扰恢复动作。", "normal", toStand);
}

function reply(res, status, body) {
  const text = JSON.stringify(body);
  res.writeHead(status, { "Content-Type": "application/json; charset=utf-8", "Cache-Control": "no-store", "Content-Length": Buffer.byteLength(text) });
  res.end(text);
}

let nextEventId = 1;
const handlers = {
  "/api/decision": (b) => {
    if (!deviceId.test(b.anonymous_device_id ?? "") || !isText(b.work_state, 64) ||
      !isCount(b.minutes_since_last_break) || !isCount(b.minutes_since_stand) ||
      !isCount(b.snoozes_today) || !isCount(b.completed_today) ||
      (b.reminder_intensity !== undefined && !isText(b.reminder_intensity, 32)) ||
      (b.reminders_paused !== undefined && typeof b.reminders_paused !== "boolean")) {
      return [400, { error: { code: "invalid_member", message: "bad decision input" } }];
    }
    return [200, { decision: decide({ reminder_intensity: "standard", ...b }) }];
  },
  "/api/events": (b) => {
    if (!deviceId.test(b.anonymous_device_id ?? "") ||
      (b.event_type !== "routine_completed" && b.event_type !== "routine_snoozed") ||
      !isText(b.work_state, 64) || !isText(b.routine_id, 64) || !isText(b.action_id, 64) ||
      !isCount(b.duration_seconds) || !reportTime.test(b.occurred_at ?? "") ||
      (b.payload !== undefined && (typeof b.payload !== "object" || Array.isArray(b.payload)))) {
      return [400, { error: { code: "invalid_member", message: "bad event" } }];
    }
    JSON.stringify(b.payload ?? {});
    return [201, { event: { id: nextEventId++, received_at: new Date().toISOString() } }];
  },
};

const server = createServer((req, res) => {
  const handler = handlers[req.url];
  if (req.method !== "POST" || !handler) return reply(res, 404, { error: { code: "unknown_route" } });
  const chunks = [];
  let size = 0;
  req.on("data", (c) => {
    size += c.length;
    if (size <= 64 * 1024) chunks.push(c);
  });
  req.on("end", () => {
    if (size > 64 * 1024) return reply(res, 413, { error: { code: "body_too_large" } });
    let body;
    try {
      body = JSON.parse(Buffer.concat(chunks).toString("utf8"));
    } catch {
      return reply(res, 400, { error: { code: "malformed_json" } });
    }
    if (body === null || typeof body !== "object" || Array.isArray(body)) return reply(res, 400, { error: { code: "malformed_json" } });
    const [status, answer] = handler(body);
    reply(res, status, answer);
  });
});
server.keepAliveTimeout = 30000;
server.listen(port, "127.0.0.1", () => console.log(`listening on http://127.0.0.1:${server.address().port}`));
