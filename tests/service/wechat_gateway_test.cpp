// WeChat Pay against a stand-in gateway (tests/service/support/wechatStandIn.mjs, written
// from the public protocol; keys and certificate made with OpenSSL when it starts), on
// every storage engine.
#include <gtest/gtest.h>

#include <algorithm>
#include <regex>
#include <thread>

#include "payments/http_client.hpp"
#include "payments/providers.hpp"
#include "payments/wechat_gateway.hpp"
#include "support/api_harness.hpp"
#include "support/stand_in_process.hpp"

namespace vessamo::test {
namespace {

using api::Json;

// A test of the WeChat adapter: the stand-in gateway, the providers built from settings
// that point at it, and the API over a store of the engine under test.
class WechatStandInTest : public ::testing::TestWithParam<std::string> {
 protected:
  WechatStandInTest()
      : stand_in_(std::string(VESSAMO_SERVICE_TESTS_DIR) + "/support/wechatStandIn.mjs",
                  keys_.path().string()),
        control_(payments::make_http_client(std::chrono::seconds(10))) {
    config::Settings settings;
    for (const auto& [name, value] : stand_in_.info()["settings"].items()) {
      if (name == "VESSAMO_WECHAT_GATEWAY_URL") {
        settings.wechat_gateway_url = value.get<std::string>();
      } else {
        settings.wechat.values[name] = value.get<std::string>();
      }
    }
    settings.public_base_url = "https://vessamo.example";
    std::vector<std::string> log;
    // A short limit, so the test of a silent gateway ends soon.
    auto providers = payments::build_providers(
        settings, "", log, payments::make_http_client(std::chrono::milliseconds(1500)));
    api_ = std::make_unique<ApiHarness>(std::move(providers), GetParam());
  }

  Json control(const std::string& method, const std::string& target, const std::string& body = "") {
    const auto answer = control_->send({method, stand_in_.url() + target, {}, body});
    EXPECT_EQ(answer.status, 200u) << target << " " << answer.body;
    return Json::parse(answer.body, nullptr, false);
  }

  static payments::CallbackRequest as_callback(const Json& sent) {
    payments::CallbackRequest request;
    for (const auto& [name, value] : sent["headers"].items()) {
      std::string lower = name;
      std::transform(lower.begin(), lower.end(), lower.begin(),
                     [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
      request.headers[lower] = value.get<std::string>();
    }
    request.body = sent["body"].get<std::string>();
    return request;
  }

  // Callbacks must be stamped with the harness clock, not real time, since the service judges
  // their age by that clock. The starting time 1781596800000 ms gives "1781596800".
  std::string now_seconds() const { return std::to_string(api_->clock() / 1000); }

  // The stand-in's payer pays; the callback it would send (not delivered).
  payments::CallbackRequest pay(const std::string& number) {
    return as_callback(control("POST", "/__stand-in/pay?out_trade_no=" + number +
                                           "&timestamp=" + now_seconds()));
  }

  // A callback for the order, altered by `change` (see the stand-in).
  payments::CallbackRequest callback(const std::string& number, const Json& change,
                                     std::int64_t timestamp_s) {
    return as_callback(control("POST",
                               "/__stand-in/callback?out_trade_no=" + number +
                                   "&timestamp=" + std::to_string(timestamp_s),
                               change.dump()));
  }

  // Places an order for the starter package, whose 9900 is the amount the balance checks below
  // expect. A refusal is reported with its code.
  store::Order new_order(const std::string& device) {
    const auto created = api_->payments->create_order({"wechat", "starter", std::nullopt, device});
    EXPECT_FALSE(created.refusal) << (created.refusal ? created.refusal->code : "");
    return *created.order;
  }

  Json stand_in_order(const std::string& number) {
    return control("GET", "/__stand-in/orders")[number];
  }

  std::size_t stand_in_requests(const std::string& method) {
    const auto all = control("GET", "/__stand-in/requests");
    return static_cast<std::size_t>(std::count_if(all.begin(), all.end(), [&](const Json& r) {
      return r["method"] == method;
    }));
  }

  TempDir keys_;
  StandInProcess stand_in_;
  std::shared_ptr<payments::HttpClient> control_;
  std::unique_ptr<ApiHarness> api_;
};

TEST_P(WechatStandInTest, OrderIsCreatedSignedAtTheGatewayAndAnswersItsQrCode) {
  ASSERT_TRUE(api_->payments->providers().find("wechat")->readiness.configured);
  EXPECT_EQ(api_->payments->providers().find("wechat")->readiness.status, "ready");
  const auto device = fresh_device_id();
  const auto answer = api_->call(json_post(
      "/api/payment/orders",
      Json{{"provider", "wechat"}, {"packageCode", "starter"}, {"customerId", device}}.dump()));
  ASSERT_EQ(answer.result_int(), 201) << answer.body();
  const auto order = body_json(answer)["order"];
  EXPECT_TRUE(std::regex_match(order["qrCode"].get<std::string>(),
                               std::regex(R"(weixin://wxpay/bizpayurl\?pr=\w+)")));
  EXPECT_EQ(order["providerConfigured"], true);

  // What the gateway got: a request it could verify, with the order's facts.
  const auto requests = control("GET", "/__stand-in/requests");
  // Stops the test here if the count is wrong, since the next line reads the first entry.
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0]["authorized"], true);
  const auto at_gateway = stand_in_order(order["outTradeNo"].get<std::string>());
  // WeChat Pay counts in fen, so 9900 is 99.00 yuan.
  EXPECT_EQ(at_gateway["amount"]["total"], 9900);
  EXPECT_EQ(at_gateway["amount"]["currency"], "CNY");
  EXPECT_EQ(at_gateway["notify_url"], "https://vessamo.example/api/payment/notify/wechat");
  // size() counts UTF-8 bytes, so a Chinese character takes three of the 127.
  EXPECT_LE(at_gateway["description"].get<std::string>().size(), 127u);
  // 30 minutes after 2026-06-16 08:00 UTC, in China Standard Time.
  EXPECT_EQ(at_gateway["time_expire"], "2026-06-16T16:30:00+08:00");
}

// Delivers the same signed callback from fifty threads and once more through the router. Each
// delivery must be acknowledged, yet the balance must be 9900 with one ledger entry, not fifty
// times 9900.
TEST_P(WechatStandInTest, SignedSuccessCallbackCreditsOnceEvenFiftyAtOnce) {
  const auto device = fresh_device_id();
  const auto order = new_order(device);
  const auto paid = pay(order.out_trade_no);

  // Sized before the threads start, so each thread writes its own element and no lock is needed.
  // The values are read only after every thread has been joined.
  std::vector<unsigned> statuses(50);
  std::vector<std::thread> senders;
  for (std::size_t i = 0; i < statuses.size(); ++i) {
    senders.emplace_back([&, i] {
      statuses[i] = api_->payments->handle_callback("wechat", paid).status;
    });
  }
  for (auto& sender : senders) sender.join();
  for (const auto status : statuses) EXPECT_EQ(status, 204u);
  EXPECT_EQ(api_->store->balance(device), 9900);
  EXPECT_EQ(api_->store->ledger_entries(device).size(), 1u);
  const auto after = api_->store->order_by_id(order.id);
  EXPECT_EQ(after->status, "paid");
  // rfind with position 0 tests for a prefix: the trade number must start with 4200.
  EXPECT_TRUE(after->gateway_trade_no && after->gateway_trade_no->rfind("4200", 0) == 0);

  // Over HTTP, as the gateway delivers it: acknowledged with an empty 2xx.
  auto http = json_post("/api/payment/notify/wechat", paid.body);
  for (const auto& [name, value] : paid.headers) http.set(name, value);
  const auto answer = api_->call(http);
  EXPECT_EQ(answer.result_int(), 204);
  EXPECT_TRUE(answer.body().empty());
  EXPECT_EQ(api_->store->balance(device), 9900);
  // Repeats of a callback that was already credited do not count as refusals.
  EXPECT_EQ(api_->payments->refused_callbacks(), 0u);
}

// Each case departs from a good callback in one respect, and each must be answered with an error,
// add one to the refusal count and leave the order as it was.
TEST_P(WechatStandInTest, ForgedOrMismatchedCallbacksAreRefusedCreditingAndStoringNothing) {
  const auto device = fresh_device_id();
  const auto order = new_order(device);
  const std::int64_t now_s = api_->clock() / 1000;
  struct Case {
    const char* name;
    Json change;
    std::int64_t timestamp_s;
  };
  // The time cases lie 360 seconds either side of the harness clock, so a callback from the future
  // is refused as well as an old one. The amount case offers 1 for an order of 9900: a valid
  // signature alone must not be enough to credit it.
  const std::vector<Case> cases = {
      {"signed by another key", {{"otherKey", true}}, now_s},
      {"signed six minutes ago", Json::object(), now_s - 6 * 60},
      {"signed six minutes ahead", Json::object(), now_s + 6 * 60},
      {"body changed after signing", {{"bodyAfterSigning", R"({"resource":{}})"}}, now_s},
      {"another amount, truly signed", {{"resource", {{"amount", {{"total", 1}, {"currency", "CNY"}}}}}}, now_s},
      {"another merchant id", {{"resource", {{"mchid", "1900000999"}}}}, now_s},
      {"another app id", {{"resource", {{"appid", "wx0000000000000000"}}}}, now_s},
      {"an order nobody placed", {{"resource", {{"out_trade_no", "vessamo_WX_260616080000NOBODY00"}}}}, now_s},
      {"encrypted with another APIv3 key", {{"apiV3Key", std::string(32, 'z')}}, now_s},
      {"a serial we do not hold", {{"serial", "0123456789ABCDEF"}}, now_s},
      {"a body that is not JSON", {{"body", "{not json"}}, now_s},
      {"JSON without a resource", {{"body", R"({"event_type":"TRANSACTION.SUCCESS"})"}}, now_s},
  };
  std::uint64_t refused = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto answer =
        api_->payments->handle_callback("wechat", callback(order.out_trade_no, c.change, c.timestamp_s));
    EXPECT_GE(answer.status, 400u);
    EXPECT_EQ(answer.body, R"({"code":"FAIL","message":"失败"})");
    // Raising the expected count inside the comparison ties each refusal to its own case, so one
    // that is missed or counted twice shows up under that case's name.
    EXPECT_EQ(api_->payments->refused_callbacks(), ++refused);
  }
  // A callback without any of the gateway's headers.
  EXPECT_EQ(api_->payments->handle_callback("wechat", {{}, "{}"}).status, 400u);

  EXPECT_EQ(api_->store->balance(device), 0);
  EXPECT_EQ(api_->store->order_by_id(order.id)->status, "pending");
  // Refused callbacks leave no record, neither under the real order's number nor under the number
  // that no order has.
  EXPECT_TRUE(api_->store->callbacks_for(order.out_trade_no).empty());
  EXPECT_TRUE(api_->store->callbacks_for("vessamo_WX_260616080000NOBODY00").empty());
}

// A look-up returns the stored status and leaves the gateway query to run in the background, so
// the test waits for reconciliation before it counts requests or expects a new status.
TEST_P(WechatStandInTest, LostCallbackIsRecoveredByTheQueryOfAPollAtMostEveryTenSeconds) {
  const auto device = fresh_device_id();
  const auto order = new_order(device);
  ASSERT_EQ(api_->payments->order_by_id(order.id)->status, "pending");
  api_->payments->wait_for_reconciliation();
  EXPECT_EQ(stand_in_requests("GET"), 1u);

  const auto late = pay(order.out_trade_no);  // the callback never arrives
  // Polls within ten seconds of the last question do not ask again.
  api_->clock.advance_ms(3000);
  EXPECT_EQ(api_->payments->order_by_id(order.id)->status, "pending");
  api_->payments->wait_for_reconciliation();
  EXPECT_EQ(stand_in_requests("GET"), 1u);

  // 3000 + 7000 ms makes exactly ten seconds since the first query, so the limit is inclusive and
  // this look-up asks again.
  api_->clock.advance_ms(7000);
  api_->payments->order_by_id(order.id);
  api_->payments->wait_for_reconciliation();
  EXPECT_EQ(stand_in_requests("GET"), 2u);
  // The look-up before this one started the query; this one reads the result it stored.
  const auto after = api_->payments->order_by_id(order.id);
  EXPECT_EQ(after->status, "paid");
  EXPECT_EQ(api_->store->balance(device), 9900);

  // The callback that arrives after all is acknowledged and credits nothing more.
  EXPECT_EQ(api_->payments->handle_callback("wechat", late).status, 204u);
  EXPECT_EQ(api_->store->balance(device), 9900);
  EXPECT_EQ(api_->store->ledger_entries(device).size(), 1u);
}

// Orders last 30 minutes, so a step of 31 puts them past expiry. The first order is never paid and
// gets closed at the gateway; the second is paid there without the service being told.
TEST_P(WechatStandInTest, ExpiredOrderIsClosedAtTheGatewayYetALatePaymentStillCredits) {
  const auto device = fresh_device_id();
  const auto order = new_order(device);
  api_->clock.advance_ms(31 * 60 * 1000);
  EXPECT_EQ(api_->payments->order_by_id(order.id)->status, "expired");
  api_->payments->wait_for_reconciliation();
  EXPECT_EQ(stand_in_order(order.out_trade_no)["trade_state"], "CLOSED");
  EXPECT_EQ(stand_in_requests("POST"), 2u);  // the order, then its close
  // Closed once: later look-ups ask nothing more.
  api_->clock.advance_ms(60 * 1000);
  // Looks the order up by its other key, a full minute later, so the ten-second limit cannot be
  // what keeps the request count at two.
  api_->payments->order_by_out_trade_no(order.out_trade_no);
  api_->payments->wait_for_reconciliation();
  EXPECT_EQ(stand_in_requests("POST"), 2u);

  // A payment that reached the gateway before it closed is never lost.
  const auto second = new_order(device);
  const auto paid = pay(second.out_trade_no);
  api_->clock.advance_ms(31 * 60 * 1000);
  // The look-up still reports the order as expired because the query it starts has not been
  // applied yet. After the wait the same order reads as paid, so expiry must not be treated as
  // final.
  EXPECT_EQ(api_->payments->order_by_id(second.id)->status, "expired");
  api_->payments->wait_for_reconciliation();
  EXPECT_EQ(api_->payments->order_by_id(second.id)->status, "paid");
  EXPECT_EQ(api_->store->balance(device), 9900);
}

TEST_P(WechatStandInTest, FailingOrSilentGatewayLeavesOrdersPendingAndLookUpsAnswering) {
  const auto device = fresh_device_id();
  const auto order = new_order(device);
  for (const std::string mode : {"error500", "hang"}) {
    SCOPED_TRACE(mode);
    control("POST", "/__stand-in/mode?mode=" + mode);
    // Moves past the ten-second query limit, so each round can question the gateway again.
    api_->clock.advance_ms(10000);
    // The look-up answers at once; the gateway question runs apart from it.
    EXPECT_EQ(api_->payments->order_by_id(order.id)->status, "pending");
    // In hang mode this ends only because the service's HTTP client gives up after 1500 ms.
    api_->payments->wait_for_reconciliation();
    EXPECT_EQ(api_->payments->order_by_id(order.id)->status, "pending");
    // A new order is refused with a clear answer and left closed.
    const auto created = api_->payments->create_order({"wechat", "pro", std::nullopt, device});
    // The refusal is read on the next line, so the test must stop if there is none.
    ASSERT_TRUE(created.refusal);
    EXPECT_EQ(created.refusal->status, 502u);
  }
  control("POST", "/__stand-in/mode?mode=normal");
  EXPECT_EQ(api_->store->balance(device), 0);
  const auto orders = api_->store->orders_of(device);
  // One refused order for each of the two modes; the order placed before the loop is still pending
  // and is not counted.
  EXPECT_EQ(std::count_if(orders.begin(), orders.end(), [](const auto& o) { return o.status == "closed"; }), 2);
}

// Each address in the list must be rejected with GatewayError: plain HTTP to hosts beyond
// loopback, another scheme, a bare path, a user name before the host, and a port that is not a
// number. The second half checks the parser: HTTPS defaults to port 443, the query stays in the
// target, an empty path becomes "/" and an IPv6 host loses its brackets.
TEST(GatewayHttpClient, PlainHttpOnlyToLoopbackAndOnlyAbsoluteAddresses) {
  const auto client = payments::make_http_client(std::chrono::seconds(2));
  for (const std::string url : {"http://192.0.2.1/v3/pay", "http://[2001:db8::1]:8080/", "ftp://127.0.0.1/",
                                "/v3/pay/transactions/native", "http://user@127.0.0.1/", "http://127.0.0.1:8x/"}) {
    SCOPED_TRACE(url);
    EXPECT_THROW(client->send({"GET", url, {}, ""}), payments::GatewayError);
  }
  const auto parsed = payments::parse_url("https://openapi.alipay.com/gateway.do?charset=utf-8");
  EXPECT_TRUE(parsed.https);
  EXPECT_EQ(parsed.host, "openapi.alipay.com");
  EXPECT_EQ(parsed.port, "443");
  EXPECT_EQ(parsed.target, "/gateway.do?charset=utf-8");
  EXPECT_EQ(payments::parse_url("http://[::1]:9000").target, "/");
  EXPECT_EQ(payments::parse_url("http://[::1]:9000").host, "::1");
}

// The second value is 15:59:59.999 UTC: eight hours are added and the milliseconds are cut off,
// not rounded. One millisecond later the date changes to the 17th, although it is still the 16th
// in UTC.
TEST(WechatTime, ExpiryIsWrittenInChinaStandardTime) {
  EXPECT_EQ(payments::rfc3339_china_time(1781596800000), "2026-06-16T16:00:00+08:00");
  EXPECT_EQ(payments::rfc3339_china_time(1781625599999), "2026-06-16T23:59:59+08:00");
  EXPECT_EQ(payments::rfc3339_china_time(1781625600000), "2026-06-17T00:00:00+08:00");
}

// Runs every WechatStandInTest once per engine and ends the test name with the engine's name,
// which must therefore be plain letters, digits or underscores. The environment variables that add
// PostgreSQL have to be set before the test program starts.
INSTANTIATE_TEST_SUITE_P(Engines, WechatStandInTest, ::testing::ValuesIn(store_engines()),
                         [](const auto& info) { return info.param; });

}  // namespace
}  // namespace vessamo::test
