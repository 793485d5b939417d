// Bad input gets a clear JSON error and changes nothing.
#include <gtest/gtest.h>

#include "api/fields/device_id.hpp"
#include "api/quota/device_quota.hpp"
#include "support/api_harness.hpp"

namespace vessamo::test {
namespace {

using api::Json;

// Every body builder below sends this one id, so a single look-up by it at the end of the table
// test finds whatever a faulty request left behind.
constexpr const char* kDevice = "vs_00000000000000000000bad0";

// Accepted as it stands, which a later test proves with a 200, so a case that changes one member
// has exactly one fault.
Json decision_body() {
  return {{"anonymous_device_id", kDevice}, {"work_state", "active_working"},
          {"minutes_since_last_break", 10}, {"minutes_since_stand", 20},
          {"snoozes_today", 0},             {"completed_today", 0},
          {"reminder_intensity", "standard"}, {"reminders_paused", false}};
}

// The time has a space between date and time and no zone. The table has the same moment with T and
// Z refused as invalid_member.
Json event_body() {
  return {{"anonymous_device_id", kDevice}, {"event_type", "routine_snoozed"},
          {"work_state", "active_working"}, {"routine_id", "focus-reset"},
          {"action_id", "eye_focus_001"},   {"duration_seconds", 20},
          {"occurred_at", "2026-06-16 08:05:09"}, {"payload", {{"remainingSeconds", 25}}}};
}

// Names a package and no amount, because an order must carry exactly one of the two. Cases about
// amounts therefore erase packageCode first, or they would stop at package_or_amount.
Json order_body() {
  return {{"provider", "wechat"}, {"packageCode", "starter"}, {"customerId", kDevice}};
}

// Takes the body by value, so each change works on its own copy and no case sees another's edits.
// Returns the serialized text that json_post sends.
template <typename Change>
std::string with(Json body, Change change) {
  change(body);
  return body.dump();
}

// The name only labels a failure. The status and the code are what the answer must carry.
struct BadInput {
  const char* name;
  api::Request request;
  unsigned status;
  const char* code;
};

std::vector<BadInput> bad_inputs() {
  // The body is a valid event and only the header is changed, so the 415 can come from nothing but
  // the media type.
  auto plain_text = json_post("/api/events", event_body().dump());
  plain_text.set(api::http::field::content_type, "text/plain");
  auto no_type = json_post("/api/decision", decision_body().dump());
  // Removes the header altogether: a missing content type is refused just like a wrong one, not
  // taken as JSON.
  no_type.erase(api::http::field::content_type);
  // Number cases sit just past their limits: 0.99 and 5000.01 yuan lie a fen outside the range 1
  // to 5000, and 19.999 yuan would be 1999.9 fen. The too-long device id has 25 characters after
  // its prefix where 24 are allowed. Invalid UTF-8 is written as raw bytes because dump() throws
  // on such text. A known path with the wrong method gives 405, an unknown path 404.
  return {
      {"malformed JSON", json_post("/api/decision", "{\"anonymous_device_id\":"), 400, "malformed_json"},
      {"JSON that is not an object", json_post("/api/events", "[1,2]"), 400, "malformed_json"},
      {"empty body", json_post("/api/privacy/delete", ""), 400, "malformed_json"},
      {"invalid UTF-8", json_post("/api/events", "{\"work_state\":\"\xff\xfe\"}"), 400, "malformed_json"},
      {"plain-text body", plain_text, 415, "unsupported_media_type"},
      {"no content type", no_type, 415, "unsupported_media_type"},
      {"minutes as text", json_post("/api/decision", with(decision_body(), [](Json& b) { b["minutes_since_stand"] = "20"; })), 400, "invalid_member"},
      {"negative minutes", json_post("/api/decision", with(decision_body(), [](Json& b) { b["minutes_since_last_break"] = -1; })), 400, "invalid_member"},
      {"fractional minutes", json_post("/api/decision", with(decision_body(), [](Json& b) { b["snoozes_today"] = 1.5; })), 400, "invalid_member"},
      {"pause flag as text", json_post("/api/decision", with(decision_body(), [](Json& b) { b["reminders_paused"] = "true"; })), 400, "invalid_member"},
      {"work state missing", json_post("/api/decision", with(decision_body(), [](Json& b) { b.erase("work_state"); })), 400, "invalid_member"},
      {"work state not text", json_post("/api/decision", with(decision_body(), [](Json& b) { b["work_state"] = 3; })), 400, "invalid_member"},
      {"device id missing", json_post("/api/decision", with(decision_body(), [](Json& b) { b.erase("anonymous_device_id"); })), 400, "invalid_device_id"},
      {"device id not text", json_post("/api/decision", with(decision_body(), [](Json& b) { b["anonymous_device_id"] = 42; })), 400, "invalid_device_id"},
      {"device id without prefix", json_post("/api/events", with(event_body(), [](Json& b) { b["anonymous_device_id"] = "0123456789abcdef01234567"; })), 400, "invalid_device_id"},
      {"device id too long", json_post("/api/events", with(event_body(), [](Json& b) { b["anonymous_device_id"] = "vs_0123456789abcdef012345678"; })), 400, "invalid_device_id"},
      {"device id with a quote", json_post("/api/privacy/export", Json{{"anonymous_device_id", "vs_0123456789abcdef0123'--"}}.dump()), 400, "invalid_device_id"},
      {"unknown event type", json_post("/api/events", with(event_body(), [](Json& b) { b["event_type"] = "routine_started"; })), 400, "invalid_member"},
      {"event time in ISO form", json_post("/api/events", with(event_body(), [](Json& b) { b["occurred_at"] = "2026-06-16T08:05:09Z"; })), 400, "invalid_member"},
      {"event time not a real day", json_post("/api/events", with(event_body(), [](Json& b) { b["occurred_at"] = "2026-02-30 08:05:09"; })), 400, "invalid_member"},
      {"payload not an object", json_post("/api/events", with(event_body(), [](Json& b) { b["payload"] = Json::array(); })), 400, "invalid_member"},
      {"negative duration", json_post("/api/events", with(event_body(), [](Json& b) { b["duration_seconds"] = -5; })), 400, "invalid_member"},
      {"delete without device id", json_post("/api/privacy/delete", "{}"), 400, "invalid_device_id"},
      {"unknown provider", json_post("/api/payment/orders", with(order_body(), [](Json& b) { b["provider"] = "paypal"; })), 400, "unknown_provider"},
      {"package and amount both", json_post("/api/payment/orders", with(order_body(), [](Json& b) { b["amount"] = 19; })), 400, "package_or_amount"},
      {"neither package nor amount", json_post("/api/payment/orders", with(order_body(), [](Json& b) { b.erase("packageCode"); })), 400, "package_or_amount"},
      {"unknown package", json_post("/api/payment/orders", with(order_body(), [](Json& b) { b["packageCode"] = "gold"; })), 400, "unknown_package"},
      {"amount as text", json_post("/api/payment/orders", with(order_body(), [](Json& b) { b.erase("packageCode"); b["amount"] = "19"; })), 400, "invalid_member"},
      {"amount 0 (an emptied field)", json_post("/api/payment/orders", with(order_body(), [](Json& b) { b.erase("packageCode"); b["amount"] = 0; })), 400, "amount_out_of_range"},
      {"amount below 1 yuan", json_post("/api/payment/orders", with(order_body(), [](Json& b) { b.erase("packageCode"); b["amount"] = 0.99; })), 400, "amount_out_of_range"},
      {"amount above 5000 yuan", json_post("/api/payment/orders", with(order_body(), [](Json& b) { b.erase("packageCode"); b["amount"] = 5000.01; })), 400, "amount_out_of_range"},
      {"amount finer than a fen", json_post("/api/payment/orders", with(order_body(), [](Json& b) { b.erase("packageCode"); b["amount"] = 19.999; })), 400, "amount_precision"},
      {"customer id of the wrong form", json_post("/api/payment/orders", with(order_body(), [](Json& b) { b["customerId"] = "alice"; })), 400, "invalid_device_id"},
      {"balance without customer", get("/api/payment/balance"), 400, "invalid_device_id"},
      {"balance of a bad customer", get("/api/payment/balance?customerId=vs_%3Cscript%3E"), 400, "invalid_device_id"},
      {"order status without number", get("/api/payment/orders/status"), 400, "missing_out_trade_no"},
      {"order status of an unknown number", get("/api/payment/orders/status?out_trade_no=vessamo_WX_0000"), 404, "order_not_found"},
      {"unknown order id", get("/api/payment/orders/ord_nothing"), 404, "order_not_found"},
      {"unknown route", get("/api/nothing"), 404, "unknown_route"},
      {"unknown route deeper", json_post("/api/payment/refunds", "{}"), 404, "unknown_route"},
      {"wrong method", get("/api/decision"), 405, "method_not_allowed"},
      {"wrong method on a look-up", json_post("/api/payment/readiness", "{}"), 405, "method_not_allowed"},
      {"broken escape in the path", get("/api/payment/balance?customerId=%zz"), 400, "bad_target"},
  };
}

// One harness serves all cases, so anything a refused request stored would still be there when the
// store is checked after the loop.
TEST(ApiInput, EveryBadInputIsRefusedWithAClearJsonErrorAndChangesNothing) {
  ApiHarness api;
  for (const auto& bad : bad_inputs()) {
    // Lives for one turn of the loop and adds the case's name to any failure, since the assertions
    // share the same lines for every case.
    SCOPED_TRACE(bad.name);
    const auto response = api.call(bad.request);
    EXPECT_EQ(response.result_int(), bad.status) << response.body();
    // Compared in full, charset included, so an HTML or plain-text error page fails even when its
    // status is right.
    EXPECT_EQ(response[api::http::field::content_type], "application/json; charset=utf-8");
    const Json body = body_json(response);
    // Stops the test here, because indexing a value that is not an object would throw and hide the
    // body that came back.
    ASSERT_TRUE(body.is_object()) << response.body();
    EXPECT_EQ(body["error"]["code"], bad.code);
    // Only the code is fixed by the table. The wording of the message may change as long as it is
    // text and not empty.
    EXPECT_FALSE(body["error"]["message"].get<std::string>().empty());
  }
  // Covers the cases that send kDevice and fail on another member: these are the ones that could
  // have reached the store under a valid id.
  const auto held = api.store->export_device(kDevice);
  // Not even the device itself may be recorded, so validation has to finish before the first
  // write.
  EXPECT_FALSE(held.device.has_value());
  EXPECT_TRUE(held.events.empty());
  EXPECT_TRUE(held.decisions.empty());
  // Orders are looked up apart from the export, by the customerId that order_body sets to the same
  // id.
  EXPECT_TRUE(api.store->orders_of(kDevice).empty());
}

TEST(ApiInput, TheSameRequestsWithGoodMembersAreAccepted) {
  // Guards the table above: each refusal comes from its one bad member.
  ApiHarness api;
  EXPECT_EQ(api.call(json_post("/api/decision", decision_body().dump())).result_int(), 200);
  // A stored event answers 201, as does a new order, while a decision answers 200.
  EXPECT_EQ(api.call(json_post("/api/events", event_body().dump())).result_int(), 201);
  EXPECT_EQ(api.call(json_post("/api/payment/orders", order_body().dump())).result_int(), 201);
  auto charset = json_post("/api/decision", decision_body().dump());
  // The media type must be compared without regard to case and with its parameters ignored: this
  // spelling counts as application/json.
  charset.set(api::http::field::content_type, "Application/JSON; charset=UTF-8");
  EXPECT_EQ(api.call(charset).result_int(), 200);
}

// Calls is_device_id directly, without a server, so the accepted forms can be listed exhaustively
// and cheaply.
TEST(ApiInput, DeviceIdFormsOfTheInterfaceAreAcceptedAndOthersRefused) {
  struct Case {
    const char* id;
    bool accepted;
  };
  // Two shapes pass: 24 lowercase hex digits, or a clock value, an underscore and a random part
  // that may be empty. The refused ids each miss by little: 13 characters without the second
  // underscore, a capital prefix, a dash or a space inside, or 25 digits.
  const Case cases[] = {
      {"vs_0123456789abcdef01234567", true},   // from a UUID
      {"vs_1781596800000_a1b2c3d4e5", true},   // clock and random fallback
      {"vs_1781596800000_8", true},            // fallback with a short random part
      {"vs_1781596800000_", true},             // fallback with none
      {"vs_", false},
      {"vs_0123456789abc", false},
      {"VS_0123456789abcdef01234567", false},
      {"vs_0123456789abcdef0123456-", false},
      {"vs_0123456789abcdef 1234567", false},
      {"vs_0123456789abcdef012345678", false},
  };
  for (const auto& c : cases) EXPECT_EQ(api::is_device_id(c.id), c.accepted) << c.id;
}

// Time is passed in as milliseconds, so the test moves the clock itself and never waits. take()
// gives an empty result when the request is allowed, otherwise the seconds until the next one is.
TEST(DeviceQuota, AMinuteFromTheFirstRequestThenAFreshOne) {
  // Two requests a minute for each key, so the third within a window is the first to be refused.
  api::DeviceQuota quota(2);
  const std::int64_t t0 = 1781596800000;
  EXPECT_FALSE(quota.take("a", t0));
  EXPECT_FALSE(quota.take("a", t0 + 1000));
  // The window ends at t0 + 60000, which leaves 58500 ms, or 58.5 seconds, and rounds up to 59.
  EXPECT_EQ(quota.take("a", t0 + 1500), 59);  // seconds left, rounded up
  // A single millisecond is left. Rounding up gives 1, where rounding down would tell the client
  // to retry at once.
  EXPECT_EQ(quota.take("a", t0 + 59999), 1);
  EXPECT_FALSE(quota.take("b", t0 + 2000));   // every key has its own
  EXPECT_FALSE(quota.take("a", t0 + 60000));  // the next minute
  EXPECT_FALSE(quota.take("a", t0 + 60001));
  // The window that opened at t0 + 60000 has used its two requests, so this third one is refused.
  // The step back to t0 that follows is allowed although that window is full.
  EXPECT_TRUE(quota.take("a", t0 + 60002));
  // A clock that stepped back does not lock a device out.
  EXPECT_FALSE(quota.take("a", t0));

  // A limit of 0 switches the quota off instead of refusing everything: a thousand requests at the
  // same instant all pass.
  api::DeviceQuota off(0);
  for (int i = 0; i < 1000; ++i) EXPECT_FALSE(off.take("a", t0));
}

}  // namespace
}  // namespace vessamo::test
