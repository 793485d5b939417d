/*
 * Talks to WeChat Pay over signed JSON requests and reads its encrypted payment callbacks. create,
 * query and close build a path and body and go through call, which signs the request with the
 * merchant key and checks a successful answer against the platform key. verify takes the opposite
 * direction: clock window, platform signature, decryption, then the merchant's own identifiers.
 * Failed requests surface as GatewayError, while a refused callback is an empty optional. The
 * configuration is settled in the constructor and only read afterwards.
 */
#include "payments/wechat_gateway.hpp"

#include <chrono>
#include <cstdio>
#include <ctime>
#include <nlohmann/json.hpp>

namespace vessamo::payments {
namespace {

using Json = nlohmann::json;

std::int64_t unix_seconds() {
  using namespace std::chrono;
  return duration_cast<seconds>(system_clock::now().time_since_epoch()).count();
}

std::string new_nonce() {
  return random_text(32, "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
}

// The lookup is case-sensitive, so the map must hold header names in lower case, as the callers
// here spell them.
const std::string* header(const std::map<std::string, std::string>& headers, const char* name) {
  const auto it = headers.find(name);
  return it == headers.end() ? nullptr : &it->second;
}

// Accepts digits only, so signs, spaces and trailing text are refused. The limit of 18 digits
// keeps the sum within a signed 64-bit integer, whose largest value has 19 digits. On failure
// value may hold a partial number and must not be used.
bool parse_seconds(const std::string& text, std::int64_t& value) {
  if (text.empty() || text.size() > 18) return false;
  value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + (c - '0');
  }
  return true;
}

// Order numbers are ours ([A-Za-z0-9_-]); anything else must not reach a path.
bool path_safe(const std::string& text) {
  if (text.empty()) return false;
  for (const char c : text) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                    c == '_' || c == '-';
    if (!ok) return false;
  }
  return true;
}

// The gateway's error code, never its whole body: answers may echo request data.
std::string failure(const char* what, const HttpResponse& response) {
  std::string code;
  // Parsing without exceptions turns a body that is not JSON, such as a proxy's HTML page, into a
  // value that is not an object; the message then carries the HTTP status alone.
  const auto body = Json::parse(response.body, nullptr, false);
  if (body.is_object() && body.contains("code") && body["code"].is_string()) {
    code = body["code"].get<std::string>().substr(0, 64);
  }
  return std::string("WeChat Pay ") + what + " answered HTTP " + std::to_string(response.status) +
         (code.empty() ? "" : " " + code);
}

// A missing member and one of another type both read as empty, so callers test for empty or
// compare with the expected text. The object must really be a JSON object: find matches nothing in
// other kinds.
std::string text_member(const Json& object, const char* name) {
  const auto it = object.find(name);
  return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

}  // namespace

std::string rfc3339_china_time(std::int64_t epoch_ms) {
  // Shifts the instant by eight hours and formats it as if it were UTC, which keeps the result
  // independent of the server's time zone. Milliseconds are dropped: 1999 becomes second 1,
  // shifted to 28801, and prints as 1970-01-01T08:00:01+08:00.
  const std::time_t shifted = static_cast<std::time_t>(epoch_ms / 1000 + 8 * 3600);
  std::tm parts{};
  gmtime_r(&shifted, &parts);
  char text[96];
  std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d+08:00", parts.tm_year + 1900,
                parts.tm_mon + 1, parts.tm_mday, parts.tm_hour, parts.tm_min, parts.tm_sec);
  return text;
}

WechatGateway::WechatGateway(WechatConfig config, std::shared_ptr<HttpClient> client)
    : config_(std::move(config)), client_(std::move(client)) {
  // The API paths start with a slash, so trailing ones are removed here to avoid a double slash in
  // the address and in the signed text. With a gateway path of /proxy/, base_path_ becomes /proxy;
  // a bare host leaves it empty.
  while (!config_.gateway_url.empty() && config_.gateway_url.back() == '/') {
    config_.gateway_url.pop_back();
  }
  base_path_ = parse_url(config_.gateway_url).target;
  if (base_path_ == "/") base_path_.clear();
  if (config_.platform_serial.empty()) {
    config_.platform_serial = config_.platform_key.certificate_serial();
  }
}

std::string WechatGateway::authorization(const std::string& method, const std::string& target,
                                         const std::string& body, std::int64_t timestamp,
                                         const std::string& nonce) const {
  // Every part ends with a newline, including an empty body, so a GET message ends in two
  // newlines. The header must repeat the same timestamp and nonce that were signed, or the gateway
  // cannot rebuild the message.
  const std::string message = method + "\n" + target + "\n" + std::to_string(timestamp) + "\n" +
                              nonce + "\n" + body + "\n";
  return "WECHATPAY2-SHA256-RSA2048 mchid=\"" + config_.mch_id + "\",nonce_str=\"" + nonce +
         "\",signature=\"" + config_.private_key.sign_base64(message) + "\",timestamp=\"" +
         std::to_string(timestamp) + "\",serial_no=\"" + config_.mch_serial_no + "\"";
}

bool WechatGateway::signed_by_platform(const std::map<std::string, std::string>& headers,
                                       const std::string& body) const {
  const auto* timestamp = header(headers, "wechatpay-timestamp");
  const auto* nonce = header(headers, "wechatpay-nonce");
  const auto* signature = header(headers, "wechatpay-signature");
  const auto* serial = header(headers, "wechatpay-serial");
  if (!timestamp || !nonce || !signature || !serial) return false;
  // A serial we do not hold is a key we cannot check against.
  if (!config_.platform_serial.empty() && *serial != config_.platform_serial) return false;
  // The body must be the bytes as received, since the signature covers them and not the parsed
  // JSON.
  return config_.platform_key.verify_base64(*timestamp + "\n" + *nonce + "\n" + body + "\n",
                                            *signature);
}

HttpResponse WechatGateway::call(const std::string& method, const std::string& target,
                                 const std::string& body) {
  // The signature covers the whole path the server sees, so the base path is part of it;
  // gateway_url below already contains that path.
  const std::string signed_target = base_path_ + target;
  HttpRequest request;
  request.method = method;
  request.url = config_.gateway_url + target;
  request.body = body;
  request.headers = {{"Accept", "application/json"},
                     {"Authorization", authorization(method, signed_target, body, unix_seconds(),
                                                     new_nonce())}};
  if (!body.empty()) request.headers.emplace_back("Content-Type", "application/json");
  auto response = client_->send(request);
  // Only signed answers are believed; an unsigned error answer is still an error.
  if (response.status >= 200 && response.status < 300 &&
      !signed_by_platform(response.headers, response.body)) {
    throw GatewayError("WeChat Pay answer is not signed by the platform key");
  }
  // An answer outside 2xx arrives here without a signature check. Each caller turns it into a
  // GatewayError and takes no order state from it.
  return response;
}

GatewayOrder WechatGateway::create(const store::Order& order) {
  if (!path_safe(order.out_trade_no)) throw GatewayError("order number is not usable");
  const Json body = {
      {"appid", config_.app_id},
      {"mchid", config_.mch_id},
      {"description", "Vessamo " + std::to_string(order.points) + " points"},
      {"out_trade_no", order.out_trade_no},
      {"time_expire", rfc3339_china_time(order.expires_at_ms)},
      {"notify_url", config_.notify_url},
      {"amount", {{"total", order.amount_fen}, {"currency", "CNY"}}}};
  const auto response = call("POST", "/v3/pay/transactions/native", body.dump());
  if (response.status != 200) throw GatewayError(failure("order creation", response));
  const auto answer = Json::parse(response.body, nullptr, false);
  const std::string code_url = answer.is_object() ? text_member(answer, "code_url") : "";
  if (code_url.empty()) throw GatewayError("WeChat Pay order creation answered no code_url");
  return {code_url, ""};
}

GatewayTrade WechatGateway::query(const store::Order& order) {
  if (!path_safe(order.out_trade_no)) throw GatewayError("order number is not usable");
  const auto response = call(
      "GET", "/v3/pay/transactions/out-trade-no/" + order.out_trade_no + "?mchid=" + config_.mch_id,
      "");
  if (response.status != 200) throw GatewayError(failure("order query", response));
  const auto answer = Json::parse(response.body, nullptr, false);
  // A valid signature proves who answered, not what about; these members tie the answer to this
  // merchant, app and order.
  if (!answer.is_object() || text_member(answer, "mchid") != config_.mch_id ||
      text_member(answer, "appid") != config_.app_id ||
      text_member(answer, "out_trade_no") != order.out_trade_no) {
    throw GatewayError("WeChat Pay order query answered for another order or merchant");
  }
  GatewayTrade trade;
  const std::string state = text_member(answer, "trade_state");
  trade.gateway_trade_no = text_member(answer, "transaction_id");
  const auto amount = answer.find("amount");
  if (amount != answer.end() && amount->is_object() && amount->contains("total") &&
      (*amount)["total"].is_number_integer()) {
    trade.amount_fen = (*amount)["total"].get<std::int64_t>();
  }
  // REFUND: it was paid; the refund is handled outside the wallet.
  if (state == "SUCCESS" || state == "REFUND") {
    trade.state = TradeState::paid;
  } else if (state == "CLOSED" || state == "REVOKED" || state == "PAYERROR") {
    trade.state = TradeState::closed;
  } else if (state == "NOTPAY" || state == "USERPAYING") {
    trade.state = TradeState::pending;
  } else {
    // Guessing would risk closing or crediting an order wrongly, so a missing or new state is an
    // error and not pending.
    throw GatewayError("WeChat Pay order query answered an unknown trade state");
  }
  return trade;
}

void WechatGateway::close(const store::Order& order) {
  if (!path_safe(order.out_trade_no)) throw GatewayError("order number is not usable");
  const auto response =
      call("POST", "/v3/pay/transactions/out-trade-no/" + order.out_trade_no + "/close",
           Json{{"mchid", config_.mch_id}}.dump());
  // Success normally has no content (204), so nothing is parsed from the answer.
  if (response.status != 204 && response.status != 200) {
    throw GatewayError(failure("order close", response));
  }
}

std::optional<VerifiedCallback> WechatGateway::verify(const CallbackRequest& request,
                                                      std::int64_t now_ms) const {
  const auto* timestamp = header(request.headers, "wechatpay-timestamp");
  std::int64_t sent_at = 0;
  // The timestamp is read before the signature is checked, which drops stale requests cheaply. It
  // is itself part of the signed text, so a changed one fails in signed_by_platform.
  if (!timestamp || !parse_seconds(*timestamp, sent_at)) return std::nullopt;
  if (std::llabs(now_ms / 1000 - sent_at) > kClockWindowSeconds) return std::nullopt;
  if (!signed_by_platform(request.headers, request.body)) return std::nullopt;

  const auto body = Json::parse(request.body, nullptr, false);
  if (!body.is_object()) return std::nullopt;
  const auto resource = body.find("resource");
  if (resource == body.end() || !resource->is_object() ||
      text_member(*resource, "algorithm") != "AEAD_AES_256_GCM") {
    return std::nullopt;
  }
  const auto ciphertext = base64_decode(text_member(*resource, "ciphertext"));
  if (!ciphertext) return std::nullopt;
  // GCM authenticates as well as decrypts: a wrong key, nonce, associated data or altered
  // ciphertext gives no plaintext. Nonce and associated data come from the callback and must be
  // passed on unchanged.
  const auto plain = aes_256_gcm_decrypt(config_.api_v3_key, text_member(*resource, "nonce"),
                                         text_member(*resource, "associated_data"), *ciphertext);
  if (!plain) return std::nullopt;
  const auto trade = Json::parse(*plain, nullptr, false);
  if (!trade.is_object() || text_member(trade, "mchid") != config_.mch_id ||
      text_member(trade, "appid") != config_.app_id) {
    return std::nullopt;
  }
  VerifiedCallback verified;
  verified.out_trade_no = text_member(trade, "out_trade_no");
  verified.gateway_trade_no = text_member(trade, "transaction_id");
  const auto amount = trade.find("amount");
  if (verified.out_trade_no.empty() || amount == trade.end() || !amount->is_object() ||
      !amount->contains("total") || !(*amount)["total"].is_number_integer()) {
    return std::nullopt;
  }
  verified.amount_fen = (*amount)["total"].get<std::int64_t>();
  // The event type stands in the outer body, the trade state in the decrypted part, and both must
  // report success. Other events about a trade are returned as verified with paid false, so the
  // caller can tell them from forged ones.
  verified.paid = text_member(body, "event_type") == "TRANSACTION.SUCCESS" &&
                  text_member(trade, "trade_state") == "SUCCESS";
  // A paid trade needs its transaction number, which is recorded on the order when it is credited.
  if (verified.paid && verified.gateway_trade_no.empty()) return std::nullopt;
  return verified;
}

CallbackAnswer WechatGateway::acknowledge(bool accepted) const {
  // A refusal answers 400, which tells the gateway that the notice was not accepted.
  if (accepted) return {204, "", ""};
  return {400, "application/json", R"({"code":"FAIL","message":"失败"})"};
}

}  // namespace vessamo::payments
