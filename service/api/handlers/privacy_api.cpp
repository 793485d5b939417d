/*
 * Answers the privacy export and delete requests for one device. Both handlers take the device id
 * from the JSON body through device_of and return its refusal when that fails. Export returns a
 * header and a produce function; when that runs, the store walks the device's rows into an
 * ExportWriter, which turns them into JSON text and passes it to the sink in pieces. The writer
 * needs the device first, then events, decisions and consents in that order, and finish last.
 * Delete does its work within the call and reports the counts the store gave back.
 */
#include "api/handlers/privacy_api.hpp"

#include <array>

#include "api/fields/time_text.hpp"
#include "api/json/json_input.hpp"

namespace vessamo::api {
namespace {

// What privacy export and delete leave in place: order fulfilment and accounting need it.
constexpr std::array<const char*, 3> kKept = {"payment_orders", "payment_callbacks",
                                              "point_ledger"};

// Gives the id, or nullopt with `refusal` filled in. The callers return `refusal` as it stands, so
// a failing path must set it first.
std::optional<std::string> device_of(const Request& request, StringResponse& refusal) {
  auto body = parse_json_object(request);
  if (body.refusal) {
    refusal = std::move(*body.refusal);
    return std::nullopt;
  }
  MemberReader members(body.object);
  std::string device_id = members.device_id("anonymous_device_id");
  // The reader reports a bad member here, not through the value it returned, so device_id may be
  // used only after this check.
  if (!members.ok()) {
    refusal = members.refusal();
    return std::nullopt;
  }
  return device_id;
}

// The stored payload is text; parsing it nests it in the row as JSON instead of as one escaped
// string.
Json event_json(const store::EventRecord& e) {
  return {{"id", e.id},
          {"event_type", e.event_type},
          {"work_state", e.work_state},
          {"routine_id", e.routine_id},
          {"action_id", e.action_id},
          {"duration_seconds", e.duration_seconds},
          {"occurred_at", e.occurred_at},
          {"payload", Json::parse(e.payload_json, nullptr, false)},
          {"received_at", iso_utc(e.received_at_ms)}};
}

Json decision_json(const store::DecisionRecord& d) {
  // Stays a JSON null when no routine was recommended, so the key is present either way.
  Json routine = nullptr;
  if (d.recommended_routine_id) routine = *d.recommended_routine_id;
  return {{"id", d.id},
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
          {"decided_at", iso_utc(d.decided_at_ms)}};
}

// Invalid UTF-8 becomes the replacement character; the default handler would throw, and one bad
// string could then cut an export already under way.
std::string compact(const Json& value) {
  return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

// Writes the export as the store hands it over: {"data": {"anonymous_device_id", "exported_at",
// "device", "events", "decisions", "consents", "not_included"}}, the same text a whole
// document would dump to, in pieces of about kPiece bytes.
class ExportWriter final : public store::DeviceDataVisitor {
 public:
  ExportWriter(BodySink& sink, const std::string& device_id, const std::string& exported_at)
      : sink_(sink) {
    // Leaves both outer objects open; finish closes them with its two braces.
    text_ = R"({"data":{"anonymous_device_id":)" + compact(device_id) +
            R"(,"exported_at":)" + compact(exported_at);
  }

  // Must run once, before any row: it opens the events array and moves the section on from head.
  // Without a held device the member is null.
  void device(const std::optional<store::DeviceRecord>& held) override {
    Json device = nullptr;
    if (held) {
      device = {{"first_seen_at", iso_utc(held->first_seen_ms)},
                {"last_seen_at", iso_utc(held->last_seen_ms)}};
    }
    text_ += R"(,"device":)" + compact(device) + R"(,"events":[)";
    section_ = Section::events;
  }
  void event(const store::EventRecord& event) override { add(Section::events, event_json(event)); }
  void decision(const store::DecisionRecord& decision) override {
    add(Section::decisions, decision_json(decision));
  }
  void consent(const store::ConsentRecord& c) override {
    add(Section::consents, {{"kind", c.kind},
                            {"source", c.source},
                            {"granted_at", iso_utc(c.granted_at_ms)}});
  }

  void finish() {
    enter(Section::done);
    text_ += R"(,"not_included":)" + compact(kKept) + "}}";
    sink_.write(std::move(text_));
  }

 private:
  // Large enough that a million rows take few writes, small enough to hold per answer.
  static constexpr std::size_t kPiece = 64 * 1024;
  // Declared in document order: enter compares these values and indexes kOpen with them.
  enum class Section { head, events, decisions, consents, done };

  void enter(Section to) {
    static constexpr const char* kOpen[] = {"", "", R"(,"decisions":[)", R"(,"consents":[)", ""};
    // Closes the current array and opens the next until `to` is reached, so a section without rows
    // still appears as an empty array. A consent straight after device() first appends
    // ],"decisions":[ and then ],"consents":[. Sections only move forward: a late event would land
    // in whichever array is open.
    while (section_ < to) {
      text_ += ']';
      section_ = static_cast<Section>(static_cast<int>(section_) + 1);
      text_ += kOpen[static_cast<int>(section_)];
      first_ = true;
    }
  }

  void add(Section section, const Json& row) {
    enter(section);
    if (!first_) text_ += ',';
    first_ = false;
    text_ += compact(row);
    // Checked after the row is in, so a piece may exceed kPiece by part of a row: 65,000 bytes
    // held plus 1,000 more go out as one piece of 66,000.
    if (text_.size() >= kPiece) {
      sink_.write(std::move(text_));
      // A moved-from string has unspecified content, so it is emptied before the next row is
      // appended.
      text_.clear();
      text_.reserve(kPiece + 4096);
    }
  }

  BodySink& sink_;
  std::string text_;
  Section section_ = Section::head;
  bool first_ = true;
};

}  // namespace

Response post_privacy_export(Context& context, const Request& request,
                             std::chrono::steady_clock::duration deadline) {
  StringResponse refusal;
  const auto device_id = device_of(request, refusal);
  if (!device_id) return refusal;
  StreamResponse response;
  response.header.result(http::status::ok);
  response.header.set(http::field::content_type, "application/json; charset=utf-8");
  response.header.set(http::field::cache_control, "no-store");
  response.deadline = deadline;
  // Runs after this function has returned, so the id and the time are copied in, while the context
  // is held by reference and must outlive the stream.
  response.produce = [&context, device_id = *device_id,
                      exported_at = iso_utc(context.clock())](BodySink& sink) {
    ExportWriter writer(sink, device_id, exported_at);
    // If this throws, finish is skipped and the document stays unclosed. An export smaller than
    // kPiece reaches the sink only in finish, so a store failure before that can still become an
    // error answer.
    context.store.visit_device(device_id, writer);
    writer.finish();
  };
  return response;
}

StringResponse post_privacy_delete(Context& context, const Request& request) {
  StringResponse refusal;
  const auto device_id = device_of(request, refusal);
  if (!device_id) return refusal;
  const auto counts = context.store.delete_device(*device_id);
  // `kept` is the list the export gives as not_included, so the two answers agree.
  return json_reply(http::status::ok, Json{{"result",
                                            {{"deleted",
                                              {{"events", counts.events},
                                               {"decisions", counts.decisions},
                                               {"consents", counts.consents},
                                               {"devices", counts.devices}}},
                                             {"kept", kKept}}}});
}

}  // namespace vessamo::api
