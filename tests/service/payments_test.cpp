// Prices, order numbers, readiness from merchant settings, the sandbox's signatures and
// the order API's answers.
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include <regex>

#include "payments/crypto.hpp"
#include "payments/order_numbers.hpp"
#include "payments/pricing.hpp"
#include "payments/sandbox_gateway.hpp"
#include "support/api_harness.hpp"

namespace vessamo::test {
namespace {

using api::Json;

TEST(Pricing, PackagesAreFixedByTheService) {
  struct Case {
    const char* code;
    std::int64_t fen;
    std::int64_t points;
  };
  for (const auto& c : {Case{"starter", 9900, 9900}, Case{"pro", 19900, 25000},
                        Case{"team", 39900, 60000}}) {
    const auto price = payments::package_price(c.code);
    ASSERT_TRUE(price) << c.code;
    EXPECT_EQ(price->amount_fen, c.fen) << c.code;
    EXPECT_EQ(price->points, c.points) << c.code;
  }
  EXPECT_FALSE(payments::package_price("custom"));
  EXPECT_FALSE(payments::package_price("Starter"));
}

TEST(Pricing, CustomAmountIsOneToFiveThousandYuanInFenAtOnePointPerFen) {
  using P = payments::AmountProblem;
  struct Case {
    double yuan;
    P problem;
    std::int64_t fen;
  };
  const Case cases[] = {
      {1, P::none, 100},          {19, P::none, 1900},        {19.9, P::none, 1990},
      {19.99, P::none, 1999},     {0.1 + 0.2, P::below_minimum, 0},
      {5000, P::none, 500000},    {0, P::below_minimum, 0},   {-5, P::below_minimum, 0},
      {0.99, P::below_minimum, 0}, {5000.01, P::above_maximum, 0}, {1e300, P::above_maximum, 0},
      {19.999, P::finer_than_fen, 0}, {1.005, P::finer_than_fen, 0},
  };
  for (const auto& c : cases) {
    const auto result = payments::custom_price(c.yuan);
    EXPECT_EQ(result.problem, c.problem) << c.yuan;
    if (c.problem == P::none) {
      EXPECT_EQ(result.price.amount_fen, c.fen) << c.yuan;
      EXPECT_EQ(result.price.points, c.fen) << c.yuan;
      EXPECT_FALSE(result.price.package_code);
    }
  }
  EXPECT_EQ(payments::yuan_text(9900), "99");
  EXPECT_EQ(payments::yuan_text(1990), "19.90");
  EXPECT_EQ(payments::yuan_text(105), "1.05");
}

TEST(OrderNumbers, CarryTheProviderPrefixTheTimeAndARandomTail) {
  const std::int64_t at = 1781596800000;  // 2026-06-16 08:00:00 UTC
  const auto wx = payments::new_out_trade_no("wechat", at);
  const auto ali = payments::new_out_trade_no("alipay", at);
  EXPECT_TRUE(std::regex_match(wx, std::regex("vessamo_WX_260616080000[0-9A-Z]{9}"))) << wx;
  EXPECT_TRUE(std::regex_match(ali, std::regex("vessamo_ALI_260616080000[0-9A-Z]{8}"))) << ali;
  EXPECT_NE(wx, payments::new_out_trade_no("wechat", at));
  EXPECT_TRUE(std::regex_match(payments::new_order_id(), std::regex("ord_[0-9a-z]{22}")));
}

// Key files as a merchant console hands them out.
struct KeyFiles {
  std::string private_pem;
  std::string public_pem;
};

KeyFiles make_key_pair() {
  EVP_PKEY* key = EVP_EC_gen("P-256");
  BIO* priv = BIO_new(BIO_s_mem());
  BIO* pub = BIO_new(BIO_s_mem());
  PEM_write_bio_PrivateKey(priv, key, nullptr, nullptr, 0, nullptr, nullptr);
  PEM_write_bio_PUBKEY(pub, key);
  char* data = nullptr;
  KeyFiles files;
  long length = BIO_get_mem_data(priv, &data);
  files.private_pem.assign(data, static_cast<std::size_t>(length));
  length = BIO_get_mem_data(pub, &data);
  files.public_pem.assign(data, static_cast<std::size_t>(length));
  BIO_free(priv);
  BIO_free(pub);
  EVP_PKEY_free(key);
  return files;
}

TEST(Readiness, FollowsTheMerchantSettingsOfEachProvider) {
  TempDir dir;
  const auto keys = make_key_pair();
  const auto priv = dir.write("merchant.pem", keys.private_pem).string();
  const auto pub = dir.write("platform.pem", keys.public_pem).string();
  const auto v3 = dir.write("v3.key", std::string(32, 'a') + "\n").string();
  const auto broken = dir.write("broken.pem", "-----BEGIN PRIVATE KEY-----\nAAAA\n-----END PRIVATE KEY-----\n").string();

  const auto alipay_with = [&](const std::string& private_key) {
    config::MerchantSettings m;
    m.values = {{"VESSAMO_ALIPAY_APP_ID", "2021000000000000"},
                {"VESSAMO_ALIPAY_PRIVATE_KEY_FILE", private_key},
                {"VESSAMO_ALIPAY_PUBLIC_KEY_FILE", pub}};
    return m;
  };
  std::vector<std::string> problems;
  EXPECT_EQ(payments::check_merchant_credentials("alipay", {}, problems), "not_configured");
  EXPECT_TRUE(problems.empty());

  config::MerchantSettings partial;
  partial.values = {{"VESSAMO_ALIPAY_APP_ID", "2021000000000000"}};
  EXPECT_EQ(payments::check_merchant_credentials("alipay", partial, problems), "incomplete");
  EXPECT_EQ(problems.size(), 2u);  // the two key files are missing

  problems.clear();
  EXPECT_EQ(payments::check_merchant_credentials("alipay", alipay_with(broken), problems),
            "invalid_credentials");
  EXPECT_EQ(problems, std::vector<std::string>{"VESSAMO_ALIPAY_PRIVATE_KEY_FILE"});

  problems.clear();
  EXPECT_EQ(payments::check_merchant_credentials("alipay", alipay_with(dir.path() / "missing.pem"), problems),
            "invalid_credentials");

  problems.clear();
  EXPECT_EQ(payments::check_merchant_credentials("alipay", alipay_with(priv), problems), "");

  config::MerchantSettings wechat;
  wechat.values = {{"VESSAMO_WECHAT_APP_ID", "wx0000"},       {"VESSAMO_WECHAT_MCH_ID", "1900000000"},
                   {"VESSAMO_WECHAT_MCH_SERIAL_NO", "ABC"},    {"VESSAMO_WECHAT_PRIVATE_KEY_FILE", priv},
                   {"VESSAMO_WECHAT_API_V3_KEY_FILE", v3},     {"VESSAMO_WECHAT_PLATFORM_PUBLIC_KEY_FILE", pub}};
  problems.clear();
  EXPECT_EQ(payments::check_merchant_credentials("wechat", wechat, problems), "");
  wechat.values["VESSAMO_WECHAT_API_V3_KEY_FILE"] = dir.write("short.key", "too-short").string();
  EXPECT_EQ(payments::check_merchant_credentials("wechat", wechat, problems), "invalid_credentials");

  // Assembled from settings: loadable credentials open the provider's gateway, the
  // sandbox only where asked for, and no secret value reaches the log.
  config::Settings settings;
  settings.alipay = alipay_with(priv);
  settings.sandbox_providers = {"wechat"};
  std::vector<std::string> log;
  const auto providers = payments::build_providers(settings, std::string(32, 's'), log);
  EXPECT_FALSE(providers.find("wechat")->readiness.configured);
  EXPECT_TRUE(providers.find("wechat")->readiness.sandbox);
  EXPECT_EQ(providers.find("wechat")->readiness.status, "sandbox");
  EXPECT_TRUE(providers.find("alipay")->readiness.configured);
  EXPECT_EQ(providers.find("alipay")->readiness.status, "ready");
  EXPECT_EQ(providers.find("alipay")->gateway->name(), "alipay");
  for (const auto& line : log) {
    EXPECT_EQ(line.find("BEGIN"), std::string::npos) << line;
    EXPECT_EQ(line.find(std::string(32, 's')), std::string::npos) << line;
  }
  // Nothing set at all: no provider is ready and the sandbox is off.
  log.clear();
  const auto none = payments::build_providers(config::Settings{}, "", log);
  EXPECT_EQ(none.find("wechat")->readiness.status, "not_configured");
  EXPECT_EQ(none.gateway_named("sandbox"), nullptr);
}

TEST(Readiness, SandboxNeverReplacesCredentialsNorFacesAPublicAddressUnasked) {
  TempDir dir;
  const auto keys = make_key_pair();
  config::Settings settings;
  settings.wechat.values = {
      {"VESSAMO_WECHAT_APP_ID", "wx0000"},
      {"VESSAMO_WECHAT_MCH_ID", "1900000000"},
      {"VESSAMO_WECHAT_MCH_SERIAL_NO", "ABC"},
      {"VESSAMO_WECHAT_PRIVATE_KEY_FILE", dir.write("merchant.pem", keys.private_pem).string()},
      {"VESSAMO_WECHAT_API_V3_KEY_FILE", dir.write("v3.key", std::string(32, 'a')).string()},
      {"VESSAMO_WECHAT_PLATFORM_PUBLIC_KEY_FILE", dir.write("platform.pem", keys.public_pem).string()}};
  settings.sandbox_providers = {"wechat", "alipay"};
  settings.public_base_url = "http://127.0.0.1:8787";
  std::vector<std::string> log;
  const auto providers = payments::build_providers(settings, std::string(32, 's'), log);
  // WeChat has credentials: the real gateway serves it, whatever the sandbox list says.
  const auto* wechat = providers.find("wechat");
  EXPECT_TRUE(wechat->readiness.configured);
  EXPECT_FALSE(wechat->readiness.sandbox);
  EXPECT_EQ(wechat->readiness.status, "ready");
  EXPECT_EQ(wechat->gateway->name(), "wechat");
  const auto* alipay = providers.find("alipay");
  EXPECT_TRUE(alipay->readiness.sandbox);
  EXPECT_EQ(alipay->gateway->name(), "sandbox");

  // A partly set provider shows what is missing instead of falling back to the sandbox.
  config::Settings partial;
  partial.wechat.values = {{"VESSAMO_WECHAT_APP_ID", "wx0000"}};
  partial.sandbox_providers = {"wechat"};
  EXPECT_EQ(payments::build_providers(partial, "", log).find("wechat")->readiness.status, "incomplete");

  struct Case {
    const char* address;
    bool allow_public;
    bool starts;
  };
  for (const auto& c : std::vector<Case>{{"127.0.0.1", false, true},
                                         {"::1", false, true},
                                         {"0.0.0.0", false, false},
                                         {"192.168.1.20", false, false},
                                         {"0.0.0.0", true, true}}) {
    SCOPED_TRACE(c.address);
    config::Settings sandbox_only;
    sandbox_only.sandbox_providers = {"alipay"};
    sandbox_only.listen_address = c.address;
    sandbox_only.sandbox_allow_public = c.allow_public;
    if (c.starts) {
      EXPECT_NO_THROW(payments::build_providers(sandbox_only, "", log));
    } else {
      EXPECT_THROW(payments::build_providers(sandbox_only, "", log), config::SettingsError);
    }
  }
}

TEST(Readiness, AnswerCarriesConfiguredOrTheStatusPerProvider) {
  ApiHarness api(unconfigured_providers());
  const auto answer = body_json(api.call(get("/api/payment/readiness")));
  EXPECT_EQ(answer["readiness"]["providers"]["wechat"],
            (Json{{"configured", false}, {"status", "not_configured"}, {"sandbox", false}}));
  EXPECT_EQ(answer["readiness"]["providers"]["alipay"],
            (Json{{"configured", false}, {"status", "incomplete"}, {"sandbox", false}}));
}

TEST(Orders, ProviderThatIsNotReadyGetsNoOrder) {
  ApiHarness api(unconfigured_providers());
  for (const char* provider : {"wechat", "alipay"}) {
    const Json body = {{"provider", provider}, {"packageCode", "starter"}, {"customerId", fresh_device_id()}};
    const auto response = api.call(json_post("/api/payment/orders", body.dump()));
    EXPECT_EQ(response.result_int(), 503) << provider;
    EXPECT_EQ(body_json(response)["error"]["code"], "provider_not_ready");
    EXPECT_EQ(body_json(response).count("order"), 0u);
  }
}

TEST(Orders, AnswerCarriesWhatTheWalletAndReturnPageRead) {
  ApiHarness api;
  const auto device = fresh_device_id();
  const Json request = {{"provider", "wechat"}, {"packageCode", "starter"}, {"customerId", device}};
  const auto created = api.call(json_post("/api/payment/orders", request.dump()));
  ASSERT_EQ(created.result_int(), 201) << created.body();
  const Json order = body_json(created)["order"];
  EXPECT_TRUE(std::regex_match(order["outTradeNo"].get<std::string>(), std::regex("vessamo_WX_.*")));
  EXPECT_EQ(order["status"], "pending");
  EXPECT_TRUE(std::regex_match(order["qrCode"].get<std::string>(),
                               std::regex("http://127\\.0\\.0\\.1:8787/sandbox/pay/" +
                                          order["outTradeNo"].get<std::string>() + "\\?k=[0-9a-f]{32}")));
  EXPECT_EQ(order["providerConfigured"], false);  // the sandbox holds no merchant credentials
  EXPECT_EQ(order["points"], 9900);
  EXPECT_EQ(order["amountYuan"], "99");
  EXPECT_EQ(order["customerId"], device);

  // The three look-ups answer the same order; the device id only to the device that
  // placed it, since an order number is no proof of anything.
  const std::string by_id_path = "/api/payment/orders/" + order["id"].get<std::string>();
  const std::string by_number_path =
      "/api/payment/orders/status?out_trade_no=" + order["outTradeNo"].get<std::string>();
  struct LookUp {
    const char* name;
    std::string target;
    bool owner;
  };
  const std::vector<LookUp> look_ups = {
      {"by id, no device", by_id_path, false},
      {"by id, another device", by_id_path + "?customerId=" + fresh_device_id(), false},
      {"by id, empty device", by_id_path + "?customerId=", false},
      {"by id, the owner", by_id_path + "?customerId=" + device, true},
      {"by number, no device", by_number_path, false},
      {"by number, another device", by_number_path + "&customerId=" + fresh_device_id(), false},
      {"by number, a prefix of the owner", by_number_path + "&customerId=" + device.substr(0, 10), false},
      {"by number, the owner", by_number_path + "&customerId=" + device, true},
  };
  for (const auto& look_up : look_ups) {
    SCOPED_TRACE(look_up.name);
    const auto answer = body_json(api.call(get(look_up.target)))["order"];
    EXPECT_EQ(answer["id"], order["id"]);
    EXPECT_EQ(answer["status"], "pending");
    EXPECT_EQ(answer["points"], 9900);
    EXPECT_EQ(answer["amountYuan"], "99");
    EXPECT_EQ(answer.contains("customerId"), look_up.owner);
    if (look_up.owner) {
      EXPECT_EQ(answer["customerId"], device);
    } else {
      EXPECT_EQ(answer.dump().find(device), std::string::npos);  // nowhere else either
    }
  }

  const Json custom = {{"provider", "alipay"}, {"amount", 19.9}, {"customerId", device}};
  const Json custom_order = body_json(api.call(json_post("/api/payment/orders", custom.dump())))["order"];
  EXPECT_TRUE(std::regex_match(custom_order["outTradeNo"].get<std::string>(), std::regex("vessamo_ALI_.*")));
  EXPECT_EQ(custom_order["amountYuan"], "19.90");
  EXPECT_EQ(custom_order["points"], 1990);
  EXPECT_EQ(custom_order["packageCode"], nullptr);
}

TEST(Orders, SandboxPayPageCreditsThroughTheCallbackPathAndSendsThePayerBack) {
  ApiHarness api;
  const auto device = fresh_device_id();
  const Json request = {{"provider", "wechat"}, {"packageCode", "starter"}, {"customerId", device}};
  const auto order = body_json(api.call(json_post("/api/payment/orders", request.dump())))["order"];
  const std::string number = order["outTradeNo"];
  // The QR code's address, without the service's own origin.
  const std::string qr = order["qrCode"];
  const std::string address = qr.substr(qr.find("/sandbox/pay/"));

  // Who holds only the order number (or a wrong token) neither sees nor pays the order.
  for (const std::string& forged : {"/sandbox/pay/" + number, "/sandbox/pay/" + number + "?k=",
                                   "/sandbox/pay/" + number + "?k=" + std::string(32, '0')}) {
    SCOPED_TRACE(forged);
    EXPECT_EQ(api.call(get(forged)).result_int(), 404);
    EXPECT_EQ(api.call(api::Request{api::http::verb::post, forged, 11}).result_int(), 404);
  }
  EXPECT_EQ(api.store->order_by_out_trade_no(number)->status, "pending");

  const auto page = api.call(get(address));
  EXPECT_EQ(page.result_int(), 200);
  EXPECT_NE(page.body().find("action=\"" + address + "\""), std::string::npos);
  EXPECT_NE(page.body().find(number), std::string::npos);
  EXPECT_NE(page.body().find("¥99"), std::string::npos);
  EXPECT_NE(page.body().find("9,900 points"), std::string::npos);

  api::Request pay{api::http::verb::post, address, 11};
  const auto paid = api.call(pay);
  EXPECT_EQ(paid.result_int(), 303);
  EXPECT_EQ(paid[api::http::field::location],
            "/payment/success?out_trade_no=" + number + "&trade_status=SUCCESS");
  const auto after = body_json(api.call(get("/api/payment/orders/" + order["id"].get<std::string>())));
  EXPECT_EQ(after["order"]["status"], "paid");
  EXPECT_EQ(body_json(api.call(get("/api/payment/balance?customerId=" + device)))["balance"]["points"], 9900);
  // The credit went through the gateway's callback path: verified and logged by digest.
  const auto logs = api.store->callbacks_for(number);
  ASSERT_EQ(logs.size(), 1u);
  EXPECT_TRUE(logs[0].verified);
  EXPECT_EQ(logs[0].outcome, "credited");
  EXPECT_EQ(logs[0].body_sha256.size(), 64u);
  // Paying again changes nothing.
  EXPECT_EQ(api.call(pay).result_int(), 303);
  EXPECT_EQ(api.store->balance(device), 9900);
  EXPECT_EQ(api.call(get("/sandbox/pay/vessamo_WX_unknown")).result_int(), 404);
}

TEST(Callbacks, OnlyCallbacksSignedWithTheSandboxKeyCredit) {
  ApiHarness api(sandbox_providers(std::string(32, 'k')));
  const auto device = fresh_device_id();
  const auto order = *api.payments->create_order({"wechat", "starter", std::nullopt, device}).order;
  const payments::SandboxGateway right(std::string(32, 'k'), "");
  const payments::SandboxGateway wrong(std::string(32, 'x'), "");

  struct Case {
    const char* name;
    payments::CallbackRequest request;
  };
  std::vector<Case> forged;
  forged.push_back({"signed with another key", wrong.signed_callback(order, api.clock())});
  auto tampered = right.signed_callback(order, api.clock());
  const std::string amount = "\"amountFen\":9900";
  tampered.body.replace(tampered.body.find(amount), amount.size(), "\"amountFen\":9901");
  forged.push_back({"body changed after signing", tampered});
  auto unsigned_request = right.signed_callback(order, api.clock());
  unsigned_request.headers.erase("x-sandbox-signature");
  forged.push_back({"no signature", unsigned_request});
  forged.push_back({"signed long ago", right.signed_callback(order, api.clock() - 10 * 60 * 1000)});

  for (const auto& c : forged) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(api.payments->handle_callback("sandbox", c.request).status, 400u);
  }
  EXPECT_EQ(api.store->balance(device), 0);
  EXPECT_EQ(api.store->order_by_id(order.id)->status, "pending");
  // Refused callbacks are counted, never stored.
  EXPECT_EQ(api.payments->refused_callbacks(), forged.size());
  EXPECT_TRUE(api.store->callbacks_for(order.out_trade_no).empty());

  // Over HTTP, as a gateway delivers it.
  const auto good = right.signed_callback(order, api.clock());
  auto http = json_post("/api/payment/notify/sandbox", good.body);
  for (const auto& [name, value] : good.headers) http.set(name, value);
  const auto answer = api.call(http);
  EXPECT_EQ(answer.result_int(), 200);
  EXPECT_EQ(body_json(answer)["code"], "SUCCESS");
  EXPECT_EQ(api.store->balance(device), 9900);
  EXPECT_EQ(api.call(json_post("/api/payment/notify/wechat_v3", good.body)).result_int(), 404);
}

}  // namespace
}  // namespace vessamo::test
