// The service must decide exactly as the interface's local rules do: both run the same
// table of cases from tests/fixtures/decision-cases.json.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <span>
#include <string_view>
#include <utility>

#include "api/json/json_input.hpp"
#include "support/api_harness.hpp"

namespace vessamo::test {
namespace {

using api::Json;

// The wire's member for each DecisionInput field.
constexpr std::pair<const char*, const char*> kWireNames[] = {
    {"anonymousDeviceId", "anonymous_device_id"},
    {"workState", "work_state"},
    {"minutesSinceLastBreak", "minutes_since_last_break"},
    {"minutesSinceStand", "minutes_since_stand"},
    {"snoozesToday", "snoozes_today"},
    {"completedToday", "completed_today"},
    {"reminderIntensity", "reminder_intensity"},
    {"remindersPaused", "reminders_paused"},
};

// The decision's wire member for each AgentDecision field.
constexpr std::pair<const char*, const char*> kAnswerNames[] = {
    {"interruptPolicy", "interrupt_policy"},
    {"recommendedRoutineId", "recommended_routine_id"},
    {"headline", "headline"},
    {"reason", "reason"},
    {"tone", "tone"},
    {"nextStandMinutes", "next_stand_minutes"},
};

// Reports a missing file but still returns, because ASSERT macros need a function that returns
// void. Callers have to cope with a value that is not an array.
Json load_cases() {
  std::ifstream file(std::string(VESSAMO_FIXTURES_DIR) + "/decision-cases.json");
  EXPECT_TRUE(file) << "cannot read decision-cases.json";
  // With exceptions off, broken JSON yields a discarded value, which fails the caller's is_array
  // check instead of throwing.
  return Json::parse(file, nullptr, false);
}

// The member the service refuses in a case the interface never sends (a work state or an
// intensity outside its lists; the local rules still decide those), or nullptr.
const char* refused_member(const Json& input) {
  // Expects text: get<std::string> throws on a number or null, so callers rule out null first
  // where it may occur.
  const auto listed = [](const Json& value, std::span<const std::string_view> known) {
    return std::find(known.begin(), known.end(), value.get<std::string>()) != known.end();
  };
  // Checked before the intensity, so a case with both outside their lists is reported as
  // work_state.
  if (!listed(input["workState"], api::kWorkStates)) return "work_state";
  // An absent or null intensity is not refused. contains() has to come first, since reading an
  // absent key of a const object is undefined.
  if (input.contains("reminderIntensity") && !input["reminderIntensity"].is_null() &&
      !listed(input["reminderIntensity"], api::kReminderIntensities)) {
    return "reminder_intensity";
  }
  return nullptr;
}

// Renames the members from the table's spelling to the wire's. Fields not listed in kWireNames are
// dropped.
Json wire_body(const Json& input) {
  // Starts as an object, so an input with no known field is sent as {} and not as null.
  Json body = Json::object();
  for (const auto& [field, wire] : kWireNames) {
    // An absent field stays absent, so the service's own defaults are put to the test.
    if (input.contains(field)) body[wire] = input[field];
  }
  return body;
}

TEST(DecisionCases, ServiceAnswersEveryCaseOfTheSharedTableLikeTheLocalRules) {
  const Json cases = load_cases();
  ASSERT_TRUE(cases.is_array());
  ASSERT_FALSE(cases.empty());
  ApiHarness api;
  for (const auto& entry : cases) {
    SCOPED_TRACE(entry["name"].get<std::string>());
    const auto response = api.call(json_post("/api/decision", wire_body(entry["input"]).dump()));
    // Refused cases skip the comparison with the expected decision, but the 400 must name the
    // member at fault.
    if (const char* member = refused_member(entry["input"])) {
      EXPECT_EQ(response.result_int(), 400) << response.body();
      EXPECT_NE(response.body().find(member), std::string::npos) << response.body();
      continue;
    }
    ASSERT_EQ(response.result_int(), 200) << response.body();
    const Json answer = body_json(response);
    ASSERT_TRUE(answer.contains("decision"));
    // Compares only the listed fields, so the service may add members to its decision without
    // breaking this test.
    for (const auto& [field, wire] : kAnswerNames) {
      EXPECT_EQ(answer["decision"][wire], entry["decision"][field]) << field;
    }
  }
}

TEST(DecisionCases, EveryAnswerIsKeptInTheDecisionRecordOfItsDevice) {
  const Json cases = load_cases();
  ApiHarness api;
  const std::string device = fresh_device_id();
  std::size_t accepted = 0;
  for (const auto& entry : cases) {
    Json input = entry["input"];
    // Puts every case on one new device, so a single export holds all the records.
    input["anonymousDeviceId"] = device;
    if (refused_member(input)) continue;
    ASSERT_EQ(api.call(json_post("/api/decision", wire_body(input).dump())).result_int(), 200);
    ++accepted;
  }
  const auto held = api.store->export_device(device);
  // The exact count shows that each accepted request left one record. It also stops the test
  // before front() if none were kept.
  ASSERT_EQ(held.decisions.size(), accepted);
  // Ties the first record to the first case, so the export must list the oldest first, and the
  // table's first case must be one the service accepts and must set remindersPaused.
  const auto& first = held.decisions.front();
  EXPECT_EQ(first.interrupt_policy, cases[0]["decision"]["interruptPolicy"].get<std::string>());
  EXPECT_EQ(first.work_state, cases[0]["input"]["workState"].get<std::string>());
  EXPECT_EQ(first.reminders_paused, cases[0]["input"]["remindersPaused"].get<bool>());
}

// Leaves out reminder_intensity and reminders_paused. With 60 minutes since the last stand, the
// defaults must lead to a stand break right away.
TEST(DecisionCases, MissingIntensityAndPauseFlagDecideAsStandardAndNotPaused) {
  ApiHarness api;
  const Json body = {{"anonymous_device_id", fresh_device_id()},
                     {"work_state", "active_working"},
                     {"minutes_since_last_break", 10},
                     {"minutes_since_stand", 60},
                     {"snoozes_today", 0},
                     {"completed_today", 0}};
  const auto answer = body_json(api.call(json_post("/api/decision", body.dump())));
  EXPECT_EQ(answer["decision"]["interrupt_policy"], "guide_now");
  EXPECT_EQ(answer["decision"]["recommended_routine_id"], "stand-break");
}

}  // namespace
}  // namespace vessamo::test
