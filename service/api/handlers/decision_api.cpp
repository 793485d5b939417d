/*
 * Turns a decision request into an answer and a stored record. The body is parsed and its members
 * checked, then the device's quota is consulted, the rules decide, and the answer is built before
 * the record goes to the store. Refusals are sent at once, while the decision itself is sent from
 * the store's callback. Malformed requests return before the quota, so they do not count against
 * the device.
 */
#include "api/handlers/decision_api.hpp"

#include "api/json/failure_reply.hpp"
#include "api/json/json_input.hpp"
#include "decisions/decision_rules.hpp"

namespace vessamo::api {

void post_decision(Context& context, const Request& request, StringReply reply) {
  auto body = parse_json_object(request);
  if (body.refusal) return reply(std::move(*body.refusal));
  MemberReader members(body.object);
  const std::string device_id = members.device_id("anonymous_device_id");
  decisions::DecisionInput input;
  input.work_state = members.one_of("work_state", kWorkStates);
  input.minutes_since_last_break = members.count("minutes_since_last_break");
  input.minutes_since_stand = members.count("minutes_since_stand");
  input.snoozes_today = members.count("snoozes_today");
  input.completed_today = members.count("completed_today");
  input.reminder_intensity = members.optional_one_of("reminder_intensity", kReminderIntensities).value_or("standard");
  input.reminders_paused = members.optional_boolean("reminders_paused").value_or(false);
  // All members are read before this single check, and none of the values is used until it passes.
  if (!members.ok()) return reply(members.refusal());
  // One clock reading serves both the quota and the record, so the two agree on the time of the
  // request.
  const std::int64_t now = context.clock();
  if (context.quotas) {
    // A value here means refusal and holds the wait passed on to the caller; an empty result lets
    // the request go on.
    if (const auto wait = context.quotas->decisions.take(device_id, now)) {
      return reply(quota_reply("at most " + std::to_string(context.quotas->decisions.per_minute()) +
                                   " decisions per device per minute",
                               *wait));
    }
  }

  const decisions::Decision decision = decisions::decide(input);
  auto shared = std::make_shared<store::DecisionRecord>();
  auto& record = *shared;
  record.device_id = device_id;
  record.work_state = input.work_state;
  record.minutes_since_last_break = input.minutes_since_last_break;
  record.minutes_since_stand = input.minutes_since_stand;
  record.snoozes_today = input.snoozes_today;
  record.completed_today = input.completed_today;
  record.reminder_intensity = input.reminder_intensity;
  record.reminders_paused = input.reminders_paused;
  record.interrupt_policy = decision.interrupt_policy;
  record.recommended_routine_id = decision.recommended_routine_id;
  record.tone = decision.tone;
  record.next_stand_minutes = decision.next_stand_minutes;
  record.decided_at_ms = now;

  // A decision without a routine sends an explicit null, so the member is present in every
  // decision answer.
  Json routine = nullptr;
  if (decision.recommended_routine_id) routine = *decision.recommended_routine_id;
  auto answer = json_reply(http::status::ok,
                           Json{{"decision",
                                 {{"interrupt_policy", decision.interrupt_policy},
                                  {"recommended_routine_id", routine},
                                  {"headline", decision.headline},
                                  {"reason", decision.reason},
                                  {"tone", decision.tone},
                                  {"next_stand_minutes", decision.next_stand_minutes}}}});
  // The reply and the finished answer move into the callback, as this function may return before
  // it runs. The lambda is mutable so that the answer can be moved out again. A set error replaces
  // the answer with a failure.
  context.store.record_decision_then(
      std::move(shared), [reply = std::move(reply), answer = std::move(answer)](
                             std::exception_ptr error) mutable {
        reply(error ? failure_reply(error) : std::move(answer));
      });
}

}  // namespace vessamo::api
