// Alipay's face-to-face payment: the signing and answer rules, and the adapter against a
// stand-in gateway written from the public protocol, through the service's own order,
// notification and reconciliation paths on both storage engines.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "app.hpp"
#include "payments/alipay_gateway.hpp"
#include "support/alipay_stand_in.hpp"
#include "support/api_harness.hpp"
#include "support/rsa_test_keys.hpp"

namespace vessamo::test {
namespace {

using api::Json;
namespace alipay = payments::alipay;

// Names are ordered by byte value, which puts "Method" before "app_id" because capitals come
// before small letters in ASCII. The empty notify_url disappears together with its name, and the
// "&" inside biz_content stays as it is although "&" also separates the pairs. The second argument
// lists the names to leave out, so sign_type is part of the text in the first call and absent in
// the second.
TEST(AlipayProtocol, SignedTextSortsNamesDropsEmptyValuesAndKeepsValuesUnencoded) {
  const std::map<std::string, std::string> parameters = {
      {"timestamp", "2026-06-16 16:00:00"},
      {"app_id", "2021000000000000"},
      {"biz_content", R"({"subject":"a b&c","total_amount":"99.00"})"},
      {"sign", "ignored"},
      {"sign_type", "RSA2"},
      {"notify_url", ""},
      {"Method", "upper case sorts first"},
  };
  EXPECT_EQ(alipay::sign_content(parameters, {"sign"}),
            "Method=upper case sorts first&app_id=2021000000000000&"
            R"(biz_content={"subject":"a b&c","total_amount":"99.00"}&)"
            "sign_type=RSA2&timestamp=2026-06-16 16:00:00");
  // Notifications leave sign_type out as well.
  EXPECT_EQ(alipay::sign_content({{"b", "2"}, {"a", "1"}, {"sign_type", "RSA2"}, {"sign", "x"}},
                                 {"sign", "sign_type"}),
            "a=1&b=2");
}

TEST(AlipayProtocol, AmountsAreReadAndWrittenExactlyInFen) {
  struct Case {
    const char* text;
    std::optional<std::int64_t> fen;
  };
  // One decimal counts tens of fen, so "19.9" is 1990 and not 199. Signs, spaces, exponents, a
  // missing digit on either side of the point and a third decimal make the text invalid instead of
  // being rounded or trimmed. The last amount is refused even though its value in fen would fit
  // into 64 bits.
  const Case cases[] = {
      {"99.00", 9900}, {"99", 9900},     {"19.9", 1990},  {"0.01", 1},
      {"5000.00", 500000}, {"0.10", 10}, {"", std::nullopt}, {"1.001", std::nullopt},
      {"-1.00", std::nullopt}, {"+1.00", std::nullopt}, {" 1.00", std::nullopt},
      {"1.00 ", std::nullopt}, {"1e2", std::nullopt}, {".5", std::nullopt},
      {"1.", std::nullopt},  {"1,00", std::nullopt}, {"99999999999999.00", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(alipay::fen_from_yuan(c.text), c.fen) << '"' << c.text << '"';
  EXPECT_EQ(alipay::yuan_two_decimals(9900), "99.00");
  EXPECT_EQ(alipay::yuan_two_decimals(1990), "19.90");
  // Amounts under one yuan need a leading zero and two padded decimals: 5 fen is "0.05", not
  // "0.5".
  EXPECT_EQ(alipay::yuan_two_decimals(5), "0.05");
  EXPECT_EQ(alipay::yuan_two_decimals(100), "1.00");
}

TEST(AlipayProtocol, TimesAreBeijingTimeAndTheCodeExpiresNoLaterThanTheOrder) {
  const std::int64_t at = 1781596800000;  // 2026-06-16 08:00:00 UTC
  EXPECT_EQ(alipay::beijing_time_text(at), "2026-06-16 16:00:00");
  // Beijing is eight hours ahead of UTC, so 16:00 UTC is midnight there. One millisecond earlier
  // still reads 23:59:59, because fractions of a second are cut off rather than rounded.
  EXPECT_EQ(alipay::beijing_time_text(at + 8 * 3600 * 1000 - 1), "2026-06-16 23:59:59");
  EXPECT_EQ(alipay::beijing_time_text(at + 8 * 3600 * 1000), "2026-06-17 00:00:00");
  struct Case {
    std::int64_t left_ms;
    const char* express;
  };
  // The time left is cut to whole minutes: 1,799,999 ms gives 29m and 90,000 ms gives 1m. Under a
  // minute, or past the deadline, the result stays at 1m. Thirty days would be 43,200 minutes and
  // are capped at 21,600, which is 15 days.
  for (const auto& c : {Case{30 * 60000, "30m"}, Case{30 * 60000 - 1, "29m"}, Case{90000, "1m"},
                        Case{30000, "1m"}, Case{-60000, "1m"},
                        Case{std::int64_t{30} * 24 * 3600 * 1000, "21600m"}}) {
    EXPECT_EQ(alipay::timeout_express(at + c.left_ms, at), c.express) << c.left_ms;
  }
  // The characters "/", "=" and "&" are taken out of the subject, while the space and the Chinese
  // text stay.
  EXPECT_EQ(alipay::subject_text("Vessamo a/b=c&d 积分"), "Vessamo abcd 积分");
}

// The signature covers the exact bytes the gateway sent. Parsing the member and writing it out
// again could change the escaped "\/" or the spacing, and a genuine signature would then no longer
// match.
TEST(AlipayProtocol, TheSignedMemberIsTakenAsItStandsInTheBody) {
  struct Case {
    const char* body;
    const char* member;
    std::optional<std::string> raw;
  };
  // Covers what a plain text search would get wrong: braces and an escaped quote inside a string,
  // a longer name that starts with the wanted one, and the wanted name one level too deep. A body
  // whose outer object is not closed gives nothing, even though the member itself is complete.
  const Case cases[] = {
      {R"({"alipay_trade_precreate_response":{"code":"10000","qr_code":"https:\/\/qr.alipay.com\/bax"},"sign":"S"})",
       "alipay_trade_precreate_response",
       R"({"code":"10000","qr_code":"https:\/\/qr.alipay.com\/bax"})"},
      {R"({ "sign" : "S" , "alipay_trade_query_response" : { "a" : "}\"{" , "b" : [1, {"c": null}] } })",
       "alipay_trade_query_response", R"({ "a" : "}\"{" , "b" : [1, {"c": null}] })"},
      {R"({"x_response":{"code":"10000"},"alipay_trade_close_response":{"code":"40004"}})",
       "alipay_trade_close_response", R"({"code":"40004"})"},
      {R"({"alipay_trade_query_response_extra":{},"alipay_trade_query_response":"t"})",
       "alipay_trade_query_response", R"("t")"},
      {R"({"outer":{"alipay_trade_query_response":{}}})", "alipay_trade_query_response", std::nullopt},
      {R"({"alipay_trade_query_response":{"code":"10000"})", "alipay_trade_query_response", std::nullopt},
      {"<html>502 Bad Gateway</html>", "alipay_trade_query_response", std::nullopt},
      {R"(["alipay_trade_query_response"])", "alipay_trade_query_response", std::nullopt},
  };
  for (const auto& c : cases) {
    const auto raw = alipay::raw_member(c.body, c.member);
    EXPECT_EQ(raw ? std::optional<std::string>(*raw) : std::nullopt, c.raw) << c.body;
  }
}

constexpr const char* kAppId = "2021000000000001";
constexpr const char* kNotifyUrl = "https://pay.vessamo.example/api/payment/notify/alipay";

// One merchant against one stand-in gateway; `clock` is shared by the service and the
// adapter, so request times and code lifetimes follow the test's clock.
struct AlipayMerchant {
  ManualClock clock;
  AlipayStandIn stand_in{kAppId, test_rsa_key(0).public_pem};

  std::shared_ptr<payments::AlipayGateway> gateway(
      std::chrono::milliseconds timeout = std::chrono::seconds(10),
      const std::string& seller_id = "") {
    payments::AlipayConfig config;
    config.app_id = kAppId;
    config.app_key = payments::SigningKey::from_pem(test_rsa_key(0).private_pem);
    config.alipay_key = payments::VerifyingKey::from_pem(stand_in.alipay_keys().public_pem);
    config.gateway_url = stand_in.url();
    config.notify_url = kNotifyUrl;
    config.seller_id = seller_id;
    return std::make_shared<payments::AlipayGateway>(config, payments::make_http_client(timeout),
                                                     clock);
  }

  payments::Providers providers(std::shared_ptr<payments::AlipayGateway> alipay) {
    payments::Providers providers;
    payments::Readiness ready;
    ready.configured = true;
    ready.status = "ready";
    // Alipay is ready and has an adapter, while WeChat is registered as not configured, with a
    // null gateway.
    providers.set("alipay", {ready, std::move(alipay)});
    providers.set("wechat", {{false, "not_configured"}, nullptr});
    return providers;
  }
};

// Builds the request that handle_callback takes directly, without the HTTP layer; notify_request
// builds the same post for the API.
payments::CallbackRequest form_post(const std::string& body) {
  payments::CallbackRequest request;
  request.headers["content-type"] = "application/x-www-form-urlencoded; charset=utf-8";
  request.body = body;
  return request;
}

api::Request notify_request(const std::string& body) {
  api::Request request{api::http::verb::post, "/api/payment/notify/alipay", 11};
  request.set(api::http::field::content_type, "application/x-www-form-urlencoded; charset=utf-8");
  request.body() = body;
  // Sets Content-Length from the body, so it has to come after the body is assigned.
  request.prepare_payload();
  return request;
}

// Opens an Alipay order for the device and returns the order object of the answer. The caller
// passes just what is bought, a package code or a free amount; provider and customer are filled in
// here.
Json create_order(ApiHarness& api, const std::string& device, const Json& what = {{"packageCode", "starter"}}) {
  Json request = what;
  request["provider"] = "alipay";
  request["customerId"] = device;
  const auto answer = api.call(json_post("/api/payment/orders", request.dump()));
  EXPECT_EQ(answer.result_int(), 201) << answer.body();
  return body_json(answer)["order"];
}

TEST(AlipayStandInGateway, CreateSendsASignedPrecreateAndHandsOverTheQrCode) {
  AlipayMerchant merchant;
  ApiHarness api(merchant.providers(merchant.gateway()), "sqlite", merchant.clock);
  const auto device = fresh_device_id();

  const Json order = create_order(api, device);
  // An order has two names: outTradeNo is the one the gateway knows, while the API looks orders up
  // by id.
  const std::string number = order["outTradeNo"];
  const auto trade = merchant.stand_in.trade(number);
  // Stops the test here if there is no trade, because the lines below dereference it.
  ASSERT_TRUE(trade);
  // Alipay sends the address with its '/' escaped; the payer's phone gets it unescaped.
  EXPECT_EQ(order["qrCode"], trade->qr_code);
  EXPECT_EQ(trade->qr_code.rfind("https://qr.alipay.com/", 0), 0u);
  EXPECT_EQ(order["status"], "pending");
  EXPECT_EQ(trade->total_amount, "99.00");
  // The exact value depends on the test's clock standing still: with one millisecond gone between
  // opening the order and asking the gateway, the lifetime would be cut to 29m.
  EXPECT_EQ(trade->timeout_express, "30m");
  EXPECT_EQ(trade->notify_url, kNotifyUrl);
  EXPECT_EQ(trade->subject.find_first_of("/=&"), std::string::npos);

  const Json custom = create_order(api, device, {{"amount", 19.9}});
  // The JSON number 19.9 has to reach the gateway as text with two decimals.
  EXPECT_EQ(merchant.stand_in.trade(custom["outTradeNo"])->total_amount, "19.90");
  EXPECT_EQ(merchant.stand_in.methods(),
            (std::vector<std::string>{"alipay.trade.precreate", "alipay.trade.precreate"}));
  EXPECT_EQ(merchant.stand_in.refused(), 0);
}

TEST(AlipayStandInGateway, AnOrderTheGatewayDoesNotConfirmIsClosedAndNotShown) {
  struct Case {
    const char* name;
    AlipayStandIn::Mode mode;
  };
  for (const auto& c : {Case{"HTTP 500", AlipayStandIn::Mode::error_500},
                        Case{"signed by another key", AlipayStandIn::Mode::bad_signature},
                        Case{"no answer in time", AlipayStandIn::Mode::hang}}) {
    SCOPED_TRACE(c.name);
    AlipayMerchant merchant;
    // The short timeout lets the case without an answer end after 300 ms instead of the default
    // ten seconds.
    ApiHarness api(merchant.providers(merchant.gateway(std::chrono::milliseconds(300))), "sqlite",
                   merchant.clock);
    merchant.stand_in.set_mode(c.mode);
    const Json request = {{"provider", "alipay"}, {"packageCode", "starter"}, {"customerId", fresh_device_id()}};
    const auto answer = api.call(json_post("/api/payment/orders", request.dump()));
    // A server error, an answer that fails the signature check and a timeout look the same to the
    // buyer: status 502 with one error code.
    EXPECT_EQ(answer.result_int(), 502);
    EXPECT_EQ(body_json(answer)["error"]["code"], "gateway_refused");
    merchant.stand_in.set_mode(AlipayStandIn::Mode::normal);
  }
}

// The crediting paths, on each storage engine.
class AlipayCrediting : public ::testing::TestWithParam<std::string> {
 protected:
  AlipayMerchant merchant_;
  std::unique_ptr<ApiHarness> api_;
  std::string device_ = fresh_device_id();

  void SetUp() override {
    // The adapter is given a seller id here, which lets a correctly signed notification for
    // another seller be refused. The 500 ms timeout keeps the hanging case short.
    api_ = std::make_unique<ApiHarness>(merchant_.providers(merchant_.gateway(std::chrono::milliseconds(500),
                                                                           "2088000000000001")),
                                       GetParam(), merchant_.clock);
  }

  // Asks through the API, which does more than read: looking at an open order can queue a question
  // to the gateway. Tests call it for that effect too and then drop the result.
  std::string status_of(const Json& order) {
    return body_json(api_->call(get("/api/payment/orders/" + order["id"].get<std::string>())))["order"]["status"];
  }
};

TEST_P(AlipayCrediting, ASignedSuccessNotificationCreditsOnce) {
  const Json order = create_order(*api_, device_);
  const std::string number = order["outTradeNo"];

  // Scanned but not paid: acknowledged, nothing credited.
  merchant_.stand_in.scan(number);
  auto answer = api_->call(notify_request(merchant_.stand_in.notification(number)));
  EXPECT_EQ(answer.result_int(), 200);
  EXPECT_EQ(answer.body(), "success");
  EXPECT_EQ(api_->store->balance(device_), 0);

  merchant_.stand_in.pay(number);
  const std::string paid = merchant_.stand_in.notification(number);
  // The same bytes arrive three times. Repeats must be answered with "success" like the first one,
  // since Alipay sends a notification again until it gets that word.
  for (int delivery = 0; delivery < 3; ++delivery) {
    answer = api_->call(notify_request(paid));
    EXPECT_EQ(answer.result_int(), 200);
    EXPECT_EQ(answer.body(), "success");
    EXPECT_EQ(std::string(answer[api::http::field::content_type]).rfind("text/plain", 0), 0u);
  }
  EXPECT_EQ(status_of(order), "paid");
  // The package costs 99.00 yuan, which is 9900 fen and is credited as 9900 points. The single
  // ledger entry checked next shows that the repeats were not booked and then balanced out.
  EXPECT_EQ(api_->store->balance(device_), 9900);
  EXPECT_EQ(api_->store->ledger_entries(device_).size(), 1u);
  // TRADE_FINISHED (refund period over) for the paid order changes nothing either.
  EXPECT_EQ(api_->call(notify_request(merchant_.stand_in.notification(number, {{"trade_status", "TRADE_FINISHED"}}))).body(),
            "success");
  EXPECT_EQ(api_->store->balance(device_), 9900);
}

TEST_P(AlipayCrediting, FiftyConcurrentDuplicatesCreditOnce) {
  const Json order = create_order(*api_, device_);
  const std::string number = order["outTradeNo"];
  merchant_.stand_in.pay(number);
  const auto body = merchant_.stand_in.notification(number);
  std::vector<std::thread> senders;
  std::atomic<int> acknowledged{0};
  for (int i = 0; i < 50; ++i) {
    senders.emplace_back([&] {
      // Calls the payment service directly from fifty threads, so the duplicates race for the same
      // order in the service and the store. The threads count successes in an atomic and leave the
      // checks to the main thread.
      const auto answer = api_->payments->handle_callback("alipay", form_post(body));
      if (answer.status == 200 && answer.body == "success") ++acknowledged;
    });
  }
  // The threads hold references to body and acknowledged, so they must be finished before either
  // is read for the checks or goes out of scope.
  for (auto& sender : senders) sender.join();
  EXPECT_EQ(acknowledged.load(), 50);
  EXPECT_EQ(api_->store->balance(device_), 9900);
  EXPECT_EQ(api_->store->ledger_entries(device_).size(), 1u);
}

TEST_P(AlipayCrediting, RefusedNotificationsCreditAndStoreNothing) {
  const Json order = create_order(*api_, device_);
  const std::string number = order["outTradeNo"];
  merchant_.stand_in.pay(number);
  const std::string good = merchant_.stand_in.notification(number);
  // The same notice with another notify_id, made to obtain a signature that is genuine but belongs
  // to a different text.
  const std::string other = merchant_.stand_in.notification(number, {{"notify_id", "another"}});
  // Returns the field "sign=..." up to the next "&". The "=" in the search keeps it from stopping
  // at sign_type. If the field is the last one, find gives npos and substr runs to the end of the
  // body.
  const auto sign_of = [](const std::string& body) {
    const auto at = body.find("sign=");
    return body.substr(at, body.find('&', at) - at);
  };
  std::string foreign_signature = good;
  foreign_signature.replace(foreign_signature.find(sign_of(good)), sign_of(good).size(), sign_of(other));
  std::string unsigned_body = good;
  // Removes the "&" in front as well, hence the one extra character. This needs sign not to be the
  // first field, because otherwise the search finds nothing and erase throws.
  unsigned_body.erase(unsigned_body.find("&" + sign_of(good)), sign_of(good).size() + 1);
  std::string tampered = good;
  // 18 is the length of "total_amount=99.00"; the two have to change together.
  tampered.replace(tampered.find("total_amount=99.00"), 18, "total_amount=0.01");

  struct Case {
    const char* name;
    std::string body;
  };
  // The first three cases fail on the signature. Those named as signed test the fields instead:
  // amount, app, seller, order number, status, trade number and signature type must each fit. The
  // value "99.000" equals the price but has three decimals, so it does not count as an amount. The
  // remaining cases break the form itself, and the JSON text is still posted with the form content
  // type.
  const Case cases[] = {
      {"signature of another notice", foreign_signature},
      {"amount changed after signing", tampered},
      {"no signature", unsigned_body},
      {"signed, but another amount", merchant_.stand_in.notification(number, {{"total_amount", "0.01"}})},
      {"signed, but another app", merchant_.stand_in.notification(number, {{"app_id", "2021000000009999"}})},
      {"signed, but another seller", merchant_.stand_in.notification(number, {{"seller_id", "2088000000009999"}})},
      {"signed, but an unknown order", merchant_.stand_in.notification(number, {{"out_trade_no", "vessamo_ALI_260616080000UNKNOWN1"}})},
      {"signed, unknown trade status", merchant_.stand_in.notification(number, {{"trade_status", "TRADE_PAID"}})},
      {"signed, paid without a trade number", merchant_.stand_in.notification(number, {{"trade_no", ""}})},
      {"signed, an amount with three decimals", merchant_.stand_in.notification(number, {{"total_amount", "99.000"}})},
      {"signed with RSA (SHA-1) declared", merchant_.stand_in.notification(number, {{"sign_type", "RSA"}})},
      {"broken escape", good + "&x=%zz"},
      {"a name twice", good + "&out_trade_no=" + number},
      {"JSON instead of a form", R"({"out_trade_no":")" + number + R"(","trade_status":"TRADE_SUCCESS"})"},
      {"empty", ""},
  };
  // Taken before the loop, so the difference below shows that each refused case was counted
  // exactly once.
  const auto refused_before = api_->payments->refused_callbacks();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto answer = api_->call(notify_request(c.body));
    EXPECT_EQ(answer.result_int(), 400);
    EXPECT_EQ(answer.body(), "fail");
  }
  EXPECT_EQ(api_->payments->refused_callbacks() - refused_before, std::size(cases));
  EXPECT_EQ(api_->store->balance(device_), 0);
  // Read from the store: asking through the API would queue a query to the stand-in, which
  // knows the trade is paid and would credit it while this test looks.
  EXPECT_EQ(api_->store->order_by_id(order["id"].get<std::string>())->status, "pending");
  // Refused notices leave no callback record, neither under the real order number nor under the
  // unknown one.
  EXPECT_TRUE(api_->store->callbacks_for(number).empty());
  EXPECT_TRUE(api_->store->callbacks_for("vessamo_ALI_260616080000UNKNOWN1").empty());
  // The genuine notice still credits afterwards.
  EXPECT_EQ(api_->call(notify_request(good)).body(), "success");
  EXPECT_EQ(api_->store->balance(device_), 9900);
}

TEST_P(AlipayCrediting, ALostNotificationIsRecoveredWhenTheOrderIsPolled) {
  const Json order = create_order(*api_, device_);
  const std::string number = order["outTradeNo"];
  const auto queries = [&] {
    const auto methods = merchant_.stand_in.methods();
    return std::count(methods.begin(), methods.end(), "alipay.trade.query");
  };
  // Not scanned yet: Alipay knows no trade, the order stays pending.
  EXPECT_EQ(status_of(order), "pending");
  api_->payments->wait_for_reconciliation();
  EXPECT_EQ(status_of(order), "pending");
  api_->payments->wait_for_reconciliation();
  EXPECT_EQ(queries(), 1);  // at most one question per order every 10 s

  merchant_.stand_in.pay(number);  // the notification never arrives
  // Exactly ten seconds, the shortest step that allows the next question for this order.
  merchant_.clock.advance_ms(10000);
  // The result is dropped: this look-up answers with what is stored and queues the question to the
  // gateway. After the wait that question has been settled, and the look-up below finds the order
  // paid.
  status_of(order);
  api_->payments->wait_for_reconciliation();
  EXPECT_EQ(status_of(order), "paid");
  EXPECT_EQ(api_->store->balance(device_), 9900);
  // The late notification is then a harmless repeat.
  EXPECT_EQ(api_->call(notify_request(merchant_.stand_in.notification(number))).body(), "success");
  EXPECT_EQ(api_->store->balance(device_), 9900);
  EXPECT_EQ(api_->store->ledger_entries(device_).size(), 1u);
}

TEST_P(AlipayCrediting, AnExpiredOrderIsClosedAtTheGateway) {
  // One order gets a trade at Alipay by being scanned and the other does not, because the two are
  // closed in different ways.
  const Json scanned = create_order(*api_, device_);
  const Json untouched = create_order(*api_, device_);
  merchant_.stand_in.scan(scanned["outTradeNo"]);
  // Equals the 30 minutes an order lives, so an order counts as expired at the very moment its
  // time is up, not one step later.
  merchant_.clock.advance_ms(30 * 60 * 1000);
  EXPECT_EQ(status_of(scanned), "expired");
  EXPECT_EQ(status_of(untouched), "expired");
  api_->payments->wait_for_reconciliation();
  EXPECT_EQ(merchant_.stand_in.trade(scanned["outTradeNo"])->status, "TRADE_CLOSED");
  // Without a scan there is no trade whose status could change, so the test checks that closing
  // was asked for. The later payment then has no effect and the status stays empty.
  EXPECT_TRUE(merchant_.stand_in.trade(untouched["outTradeNo"])->close_asked);
  // A payer who scans the dead code now can no longer pay.
  merchant_.stand_in.pay(untouched["outTradeNo"]);
  EXPECT_EQ(merchant_.stand_in.trade(untouched["outTradeNo"])->status, "");
  EXPECT_EQ(api_->store->balance(device_), 0);
}

TEST_P(AlipayCrediting, AGatewayThatFailsLeavesTheOrderPendingAndTheLookUpAnswering) {
  struct Case {
    const char* name;
    AlipayStandIn::Mode mode;
  };
  for (const auto& c : {Case{"HTTP 500", AlipayStandIn::Mode::error_500},
                        Case{"no answer in time", AlipayStandIn::Mode::hang},
                        Case{"signed by another key", AlipayStandIn::Mode::bad_signature}}) {
    SCOPED_TRACE(c.name);
    // A new order each round, for the same device, so that the credits add up to the total checked
    // at the end.
    const Json order = create_order(*api_, device_);
    merchant_.stand_in.pay(order["outTradeNo"]);
    merchant_.stand_in.set_mode(c.mode);
    merchant_.clock.advance_ms(10000);
    // The look-up answers while the gateway is still failing (a hanging gateway has not
    // been released yet).
    EXPECT_EQ(status_of(order), "pending");
    api_->payments->wait_for_reconciliation();
    EXPECT_EQ(status_of(order), "pending");
    merchant_.stand_in.set_mode(AlipayStandIn::Mode::normal);
    // The failed question used up the interval for this order; without another ten seconds, the
    // recovered gateway would not be asked again.
    merchant_.clock.advance_ms(10000);
    status_of(order);
    api_->payments->wait_for_reconciliation();
    EXPECT_EQ(status_of(order), "paid");
  }
  // Three rounds of 9900 make 29,700, so a round credited twice or not at all shows up here.
  EXPECT_EQ(api_->store->balance(device_), 3 * 9900);
}

// Runs the suite once per storage engine and uses the engine's name as the test suffix, which
// GoogleTest limits to letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Engines, AlipayCrediting, ::testing::ValuesIn(store_engines()),
                         [](const auto& info) { return info.param; });

// The real server on a loopback port, set up from settings alone (keys as the bare base64
// bodies Alipay's console hands out), against the stand-in gateway.
class AlipayOverHttp : public ::testing::TestWithParam<std::string> {
 protected:
  TempDir dir_;
  AlipayStandIn stand_in_{kAppId, test_rsa_key(0).public_pem};
  std::unique_ptr<App> app_;
  std::thread runner_;

  void SetUp() override {
    dir_.write("dist/index.html", "<!doctype html><title>Vessamo</title>");
    config::Settings settings;
    // Port 0 lets the system pick a free port; the tests read the real one from app_->port().
    settings.port = 0;
    settings.threads = 2;
    settings.dist_dir = (dir_.path() / "dist").string();
    settings.downloads_dir = (dir_.path() / "downloads").string();
    settings.data_dir = (dir_.path() / "data").string();
    settings.alipay_gateway_url = stand_in_.url();
    settings.alipay.values = {
        {"VESSAMO_ALIPAY_APP_ID", kAppId},
        {"VESSAMO_ALIPAY_PRIVATE_KEY_FILE", dir_.write("app.key", test_rsa_key(0).private_base64).string()},
        {"VESSAMO_ALIPAY_PUBLIC_KEY_FILE",
         dir_.write("alipay.pub", stand_in_.alipay_keys().public_base64 + "\n").string()},
        {"VESSAMO_ALIPAY_SELLER_ID", "2088000000000001"},
    };
    app_ = std::make_unique<App>(settings, open_test_store(GetParam(), dir_));
    // run() occupies its thread while the server works, so it gets one of its own.
    runner_ = std::thread([this] { app_->run(); });
  }
  void TearDown() override {
    // Stop comes before join, which would otherwise wait for a server that keeps running. The join
    // itself is required: destroying a thread that can still be joined ends the process.
    app_->stop();
    runner_.join();
  }

  // Writes the HTTP request by hand and sends it to the loopback port. A POST gets a
  // Content-Length even for an empty body, and the blank line after the headers is added in the
  // call to exchange. If no answer arrives, an empty RawAnswer is returned, so the caller's status
  // check fails instead of the access to the first answer.
  RawAnswer send(const std::string& method, const std::string& target, const std::string& type = "",
                 const std::string& body = "") {
    std::string bytes = method + " " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n";
    if (!type.empty()) bytes += "Content-Type: " + type + "\r\n";
    if (method == "POST") bytes += "Content-Length: " + std::to_string(body.size()) + "\r\n";
    const auto answers = exchange(app_->port(), bytes + "\r\n" + body, 1);
    return answers.empty() ? RawAnswer{} : answers.front();
  }
};

TEST_P(AlipayOverHttp, SettingsMakeAlipayPayableAndFiftyConcurrentDuplicatesCreditOnce) {
  const auto readiness = Json::parse(send("GET", "/api/payment/readiness").body);
  EXPECT_EQ(readiness["readiness"]["providers"]["alipay"]["configured"], true);

  const auto device = fresh_device_id();
  const Json request = {{"provider", "alipay"}, {"packageCode", "starter"}, {"customerId", device}};
  const auto created = send("POST", "/api/payment/orders", "application/json", request.dump());
  ASSERT_EQ(created.status, 201u) << created.body;
  const Json order = Json::parse(created.body)["order"];
  const std::string number = order["outTradeNo"];
  EXPECT_EQ(order["qrCode"], stand_in_.trade(number)->qr_code);
  // The settings above name no notification address, so the expected one is built from the
  // loopback host and the port the server really got.
  EXPECT_EQ(stand_in_.trade(number)->notify_url,
            "http://127.0.0.1:" + std::to_string(app_->port()) + "/api/payment/notify/alipay");

  stand_in_.pay(number);
  const std::string body = stand_in_.notification(number);
  std::vector<std::thread> senders;
  std::atomic<int> acknowledged{0};
  for (int i = 0; i < 50; ++i) {
    senders.emplace_back([&] {
      // Unlike the test that calls the service directly, each thread sends a real HTTP request
      // here, and two server threads handle the fifty.
      const auto answer = send("POST", "/api/payment/notify/alipay",
                               "application/x-www-form-urlencoded; charset=utf-8", body);
      if (answer.status == 200 && answer.body == "success") ++acknowledged;
    });
  }
  for (auto& sender : senders) sender.join();
  EXPECT_EQ(acknowledged.load(), 50);
  const auto balance = Json::parse(send("GET", "/api/payment/balance?customerId=" + device).body);
  EXPECT_EQ(balance["balance"]["points"], 9900);
  // Reads the store of the running server directly, to see that one booking produced the balance.
  EXPECT_EQ(app_->store().ledger_entries(device).size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Engines, AlipayOverHttp, ::testing::ValuesIn(store_engines()),
                         [](const auto& info) { return info.param; });

}  // namespace
}  // namespace vessamo::test
