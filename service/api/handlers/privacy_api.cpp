#include "api/handlers/privacy_api.hpp"

#include <array>

#include "api/fields/time_text.hpp"
#include "api/json/json_input.hpp"

namespace vessamo::api {
namespace {

// What privacy export and delete leave in place: order fulfilment and accounting need it.
constexpr std::array<const char*, 3> kKept = {"payment_orders", "payment_callbacks",
                                              "point_ledger"};

std::optional<std::string> device_of(const Request& request, StringResponse& refusal) {
  auto body = parse_json_object(request);
  if (body.refusal) {
    refusal = std::move(*body.refusal);
    return std::nullopt;
  }
  MemberReader members(body.object);
  std::string device_id = members.device_id("anonymous_device_id");
  if (!members.ok()) {
    refusal = members.refusal();
    return std::nullopt;
  }
  return device_id;
}

}  // namespace

StringResponse post_privacy_export(Context& context, const Request& request) {
  StringResponse refusal;
  const auto device_id = device_of(request, refusal);
  if (!device_id) return refusal;
  const auto held = context.store.export_device(*device_id);

  Json device = nullptr;
  if (held.device) {
    device = {{"first_seen_at", iso_utc(held.device->first_seen_ms)},
              {"last_seen_at", iso_utc(held.device->last_seen_ms)}};
  }
  Json events = Json::array();
  for (const auto& e : held.events) {
    events.push_back({{"id", e.id},
                      {"event_type", e.event_type},
                      {"work_state", e.work_state},
                      {"routine_id", e.routine_id},
                      {"action_id", e.action_id},
                      {"duration_seconds", e.duration_seconds},
                      {"occurred_at", e.occurred_at},
                      {"payload", Json::parse(e.payload_json, nullptr, false)},
                      {"received_at", iso_utc(e.received_at_ms)}});
  }
  Json decisions = Json::array();
  for (const auto& d : held.decisions) {
    Json routine = nullptr;
    if (d.recommended_routine_id) routine = *d.recommended_routine_id;
    decisions.push_back({{"id", d.id},
                         {"work_state", d.work_state},
                         {"minutes_since_last_break", d.minutes_since_last_break},
                         {"minutes_since_stand", d.minutes_since_stand},
                         {"snoozes_today", d.snoozes_today},
                         {"completed_today", d.completed_today},
                         {"reminder_intensity", d.reminder_intensity},
                         {"reminders_paused", d.reminders_paused},
                         {"interrupt_policy", d.interrupt_policy},
                         {"recommended_routine_id", routine},
                         {"tone", d.tone},
                         {"next_stand_minutes", d.next_stand_minutes},
                         {"decided_at", iso_utc(d.decided_at_ms)}});
  }
  Json consents = Json::array();
  for (const auto& c : held.consents) {
    consents.push_back(
        {{"kind", c.kind}, {"source", c.source}, {"granted_at", iso_utc(c.granted_at_ms)}});
  }
  return json_reply(http::status::ok, Json{{"data",
                                            {{"anonymous_device_id", *device_id},
                                             {"exported_at", iso_utc(context.clock())},
                                             {"device", device},
                                             {"events", events},
                                             {"decisions", decisions},
                                             {"consents", consents},
                                             {"not_included", kKept}}}});
}

StringResponse post_privacy_delete(Context& context, const Request& request) {
  StringResponse refusal;
  const auto device_id = device_of(request, refusal);
  if (!device_id) return refusal;
  const auto counts = context.store.delete_device(*device_id);
  return json_reply(http::status::ok, Json{{"result",
                                            {{"deleted",
                                              {{"events", counts.events},
                                               {"decisions", counts.decisions},
                                               {"consents", counts.consents},
                                               {"devices", counts.devices}}},
                                             {"kept", kKept}}}});
}

}  // namespace vessamo::api
