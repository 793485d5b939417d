/*
 * Checks an event report, stores it and answers with its new id and time of receipt. Members are
 * read straight into the record that will be stored, so the checks on members, time and quota must
 * all pass before it is handed over. Refusals reply at once; otherwise the store's callback does.
 */
#include "api/handlers/events_api.hpp"

#include "api/fields/time_text.hpp"
#include "api/json/failure_reply.hpp"
#include "api/json/json_input.hpp"

namespace vessamo::api {

void post_event(Context& context, const Request& request, StringReply reply) {
  auto body = parse_json_object(request);
  if (body.refusal) return reply(std::move(*body.refusal));
  MemberReader members(body.object);
  auto shared = std::make_shared<store::EventRecord>();
  auto& event = *shared;
  event.device_id = members.device_id("anonymous_device_id");
  event.event_type = members.one_of("event_type", kEventTypes);
  event.work_state = members.one_of("work_state", kWorkStates);
  event.routine_id = members.text("routine_id", 64);
  event.action_id = members.text("action_id", 64);
  event.duration_seconds = members.count("duration_seconds");
  event.occurred_at = members.text("occurred_at", 64);
  event.payload_json = members.object_text("payload", "{}");
  if (!members.ok()) return reply(members.refusal());
  // The member reader only bounds the text to 64 characters; a date such as 2026-02-30 is caught
  // here.
  if (!is_report_time(event.occurred_at)) {
    return reply(error_reply(http::status::bad_request, "invalid_member",
                             "occurred_at must be a UTC time written YYYY-MM-DD HH:MM:SS"));
  }
  // The time of receipt comes from the service's clock, apart from the reported occurred_at, and
  // is also the time the quota counts by.
  event.received_at_ms = context.clock();
  if (context.quotas) {
    if (const auto wait = context.quotas->events.take(event.device_id, event.received_at_ms)) {
      return reply(quota_reply("at most " + std::to_string(context.quotas->events.per_minute()) +
                                   " events per device per minute",
                               *wait));
    }
  }
  // Answered only once the event is committed: a success answer means it is stored. All
  // but the id is written here, so that the commit only fills that in.
  std::string after_id = R"(,"received_at":")" + iso_utc(event.received_at_ms) + R"("}})";
  // The record is shared with the callback, which reads the id from it after the commit. With id 7
  // the pieces join to {"event":{"id":7,"received_at":"..."}}.
  context.store.record_event_then(
      shared, [reply = std::move(reply), shared, after_id = std::move(after_id)](std::exception_ptr error) {
        if (error) return reply(failure_reply(error));
        reply(json_text_reply(http::status::created,
                              R"({"event":{"id":)" + std::to_string(shared->id) + after_id));
      });
}

}  // namespace vessamo::api
