/*
 * Picks how to interrupt the user by testing a fixed list of cases from top to bottom, where the
 * first match returns. Pauses and work states come before the counters, so a meeting holds back
 * even an overdue stand break. The result depends on the input alone, with no state kept between
 * calls.
 */
#include "decisions/decision_rules.hpp"

#include <algorithm>

namespace vessamo::decisions {
namespace {

struct Thresholds {
  std::int64_t break_minutes;
  std::int64_t stand_minutes;
};

// Any intensity other than "gentle" or "strict" gets the standard thresholds.
Thresholds thresholds_for(const std::string& intensity) {
  if (intensity == "gentle") return {90, 75};
  if (intensity == "strict") return {45, 45};
  return {70, 60};
}

}  // namespace

Decision decide(const DecisionInput& in) {
  const auto [break_minutes, stand_minutes] = thresholds_for(in.reminder_intensity);
  // At standard intensity, 45 minutes since standing leave 60 - 45 = 15; past the threshold it
  // stays at 0.
  const std::int64_t to_stand = std::max<std::int64_t>(0, stand_minutes - in.minutes_since_stand);

  if (in.reminders_paused) {
    return {"pause", std::nullopt, "提醒已暂停", "暂停结束前不触发久坐提醒。", "paused", 0};
  }
  if (in.work_state == "away") {
    return {"pause", std::nullopt, "离开时暂停计时", "电脑活动恢复前，不打扰用户。", "paused", 0};
  }
  if (in.work_state == "off_work") {
    return {"pause", std::nullopt, "非工作时间保持安静",
            "当前不在设定工作时间内，Agent 不触发久坐提醒。", "paused", 0};
  }
  if (in.work_state == "meeting") {
    return {"suppress", "meeting-recovery", "会议中暂不打扰", "会议结束后再启动恢复动作。",
            "suppressed", to_stand};
  }
  if (in.work_state == "nap_or_rest") {
    return {"queue_recovery", "meeting-recovery", "休息后安排恢复",
            "下一次提醒会使用轻柔恢复动作，而不是强打断。", "rest", 0};
  }
  // Has to stay above the stand test: after three snoozes even an overdue stand break becomes a
  // quiet prompt.
  if (in.snoozes_today >= 3) {
    return {"quiet_prompt", "focus-reset", "已选择短动作",
            "近期跳过较多，先用更短的引导动作降低打扰。", "gentle", to_stand};
  }
  if (in.minutes_since_stand >= stand_minutes) {
    return {"guide_now", "stand-break", "建议站起来活动", "本次久坐时长已经超过站立活动阈值。",
            "normal", 0};
  }
  // Focused work gets this prompt without waiting for break_minutes, except at gentle intensity.
  if (in.minutes_since_last_break >= break_minutes ||
      (in.work_state == "focused_working" && in.reminder_intensity != "gentle")) {
    return {"quiet_prompt", "focus-reset", "建议专注恢复",
            "长时间专注后，适合做眼睛、颈部和肩部恢复。", "gentle", to_stand};
  }
  return {"quiet_prompt", "focus-reset", "可以做轻量恢复", "在疲劳明显前，先做一次低打扰恢复动作。",
          "normal", to_stand};
}

}  // namespace vessamo::decisions
