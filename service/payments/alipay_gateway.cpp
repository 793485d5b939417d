/*
 * Talks to Alipay: it creates, queries and closes orders over HTTP and checks the payment notices
 * Alipay sends back. The three order operations build a small JSON document and pass it to one
 * shared call, which signs it, sends it, verifies the signature of the answer and hands back its
 * text members. Notices take a separate path, from form fields through a signature check to a
 * VerifiedCallback. Amounts are whole fen inside the program and yuan text on the wire. Outgoing
 * failures throw GatewayError, while a notice that can't be accepted gives an empty result.
 */
#include "payments/alipay_gateway.hpp"

#include <chrono>
#include <ctime>
#include <limits>
#include <nlohmann/json.hpp>
#include <stdexcept>

#include "payments/form_encoding.hpp"

namespace vessamo::payments {
namespace {

using Json = nlohmann::json;

// Alipay's ceiling for timeout_express: 15 days.
constexpr std::int64_t kMaxTimeoutMinutes = 15 * 24 * 60;

// Wall-clock time, used when the constructor is given no clock.
std::int64_t system_now_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

std::size_t skip_blanks(std::string_view text, std::size_t at) {
  while (at < text.size() &&
         (text[at] == ' ' || text[at] == '\t' || text[at] == '\n' || text[at] == '\r')) {
    ++at;
  }
  return at;
}

// The end of the JSON string opening at `at` (one past its closing quote).
std::size_t end_of_string(std::string_view text, std::size_t at) {
  for (std::size_t i = at + 1; i < text.size(); ++i) {
    // Skips the character after a backslash, so the quote in "a\"b" doesn't end the string and a
    // doubled backslash doesn't hide the real closing quote.
    if (text[i] == '\\') {
      ++i;
    } else if (text[i] == '"') {
      return i + 1;
    }
  }
  return std::string_view::npos;
}

// The end of the JSON value starting at `at`; the text is known to be valid JSON.
std::size_t end_of_value(std::string_view text, std::size_t at) {
  if (text[at] == '"') return end_of_string(text, at);
  if (text[at] == '{' || text[at] == '[') {
    int depth = 0;
    for (std::size_t i = at; i < text.size(); ++i) {
      const char c = text[i];
      if (c == '"') {
        // Jumps over whole strings so that brackets inside them don't count: in {"a":"}"} only the
        // last brace brings the depth to 0. The -1 makes up for the loop's own ++i.
        i = end_of_string(text, i) - 1;
      } else if (c == '{' || c == '[') {
        ++depth;
      } else if (c == '}' || c == ']') {
        if (--depth == 0) return i + 1;
      }
    }
    return std::string_view::npos;
  }
  // Numbers, true, false and null have no closing mark, so they run up to the next separator,
  // bracket or blank.
  std::size_t i = at;
  while (i < text.size() && text[i] != ',' && text[i] != '}' && text[i] != ']' &&
         text[i] != ' ' && text[i] != '\t' && text[i] != '\n' && text[i] != '\r') {
    ++i;
  }
  return i;
}

// A missing member and one that is not a string both give an empty string, so callers need just
// one test.
std::string text_member(const Json& object, const char* name) {
  const auto it = object.find(name);
  return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

}  // namespace

namespace alipay {

// Builds the text that gets signed. The map keeps names in byte order, as the signature requires,
// and empty values are left out: b=2, a=1 and an empty c give "a=1&b=2". Values go in raw;
// percent-encoding is applied later and to the transport only.
std::string sign_content(const std::map<std::string, std::string>& parameters,
                         std::initializer_list<std::string_view> skip) {
  std::string out;
  for (const auto& [name, value] : parameters) {
    if (value.empty()) continue;
    bool skipped = false;
    for (const auto s : skip) skipped = skipped || name == s;
    if (skipped) continue;
    if (!out.empty()) out += '&';
    out += name + "=" + value;
  }
  return out;
}

// Adds eight hours and formats the result as UTC, so the host's time zone has no influence. An
// epoch_ms of 0 gives "1970-01-01 08:00:00".
std::string beijing_time_text(std::int64_t epoch_ms) {
  const std::time_t seconds = static_cast<std::time_t>(epoch_ms / 1000 + 8 * 3600);
  std::tm parts{};
  gmtime_r(&seconds, &parts);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &parts);
  return text;
}

// Rounds down to whole minutes, so 119999 ms gives "1m" and the time at Alipay doesn't outlast the
// order. The exceptions are orders with less than a minute left or already expired, which still
// get "1m".
std::string timeout_express(std::int64_t expires_at_ms, std::int64_t now_ms) {
  std::int64_t minutes = (expires_at_ms - now_ms) / 60000;
  if (minutes < 1) minutes = 1;
  if (minutes > kMaxTimeoutMinutes) minutes = kMaxTimeoutMinutes;
  return std::to_string(minutes) + "m";
}

// Integer arithmetic avoids rounding errors: 1205 splits into 12 and 5, and the padded cents give
// "12.05".
std::string yuan_two_decimals(std::int64_t fen) {
  const std::string cents = std::to_string(fen % 100);
  return std::to_string(fen / 100) + "." + (cents.size() == 1 ? "0" + cents : cents);
}

// Reads the amount digit by digit without floating point. "12.5" has its fraction padded to 50 and
// gives 1250, and "12" gives 1200. Signs, blanks, "12." and "12.345" are refused.
std::optional<std::int64_t> fen_from_yuan(std::string_view text) {
  const auto dot = text.find('.');
  const std::string_view whole = text.substr(0, dot);
  const std::string_view fraction =
      dot == std::string_view::npos ? std::string_view{} : text.substr(dot + 1);
  // Twelve digits of yuan stay below 10^14 fen, so the sums below can't overflow.
  if (whole.empty() || whole.size() > 12) return std::nullopt;
  if (dot != std::string_view::npos && (fraction.empty() || fraction.size() > 2)) {
    return std::nullopt;
  }
  std::int64_t fen = 0;
  for (const char c : whole) {
    if (c < '0' || c > '9') return std::nullopt;
    fen = fen * 10 + (c - '0');
  }
  std::int64_t cents = 0;
  for (std::size_t i = 0; i < 2; ++i) {
    const char c = i < fraction.size() ? fraction[i] : '0';
    if (c < '0' || c > '9') return std::nullopt;
    cents = cents * 10 + (c - '0');
  }
  return fen * 100 + cents;
}

std::string subject_text(std::string_view text) {
  std::string out;
  for (const char c : text) {
    if (c != '/' && c != '=' && c != '&') out += c;
  }
  return out;
}

// Returns the member's exact bytes, because the signature covers the text as it was sent and
// writing parsed JSON out again could change blanks or escapes. Only members of the outermost
// object are looked at. The result is a view into `body` and must not outlive it.
std::optional<std::string_view> raw_member(std::string_view body, std::string_view name) {
  // The scanning below relies on this check; it looks for quotes, colons and brackets without
  // testing the syntax itself.
  if (!Json::accept(body)) return std::nullopt;
  std::size_t at = skip_blanks(body, 0);
  if (at >= body.size() || body[at] != '{') return std::nullopt;
  at = skip_blanks(body, at + 1);
  while (at < body.size() && body[at] == '"') {
    const std::size_t key_end = end_of_string(body, at);
    // Cuts off both quotes: in {"ab":1} the key opens at 1 and key_end is 5, so two characters are
    // taken from position 2.
    const std::string_view key = body.substr(at + 1, key_end - at - 2);
    at = skip_blanks(body, key_end);
    at = skip_blanks(body, at + 1);  // past ':'
    const std::size_t value_end = end_of_value(body, at);
    if (value_end == std::string_view::npos) return std::nullopt;
    if (key == name) return body.substr(at, value_end - at);
    at = skip_blanks(body, value_end);
    if (at < body.size() && body[at] == ',') at = skip_blanks(body, at + 1);
  }
  return std::nullopt;
}

}  // namespace alipay

// A missing app id or HTTP client fails here, at construction, and not at the first order.
AlipayGateway::AlipayGateway(AlipayConfig config, std::shared_ptr<HttpClient> http, Clock clock)
    : config_(std::move(config)),
      http_(std::move(http)),
      clock_(clock ? std::move(clock) : Clock(system_now_ms)) {
  if (config_.app_id.empty()) throw std::runtime_error("the Alipay app id is empty");
  if (!http_) throw std::runtime_error("the Alipay gateway needs an HTTP client");
}

// One signed round trip. The caller gets an Answer only after the signature has been verified, but
// it still has to judge `code` itself, as a refusal by Alipay can also come back as a signed
// answer.
AlipayGateway::Answer AlipayGateway::call(const std::string& method,
                                          const std::string& biz_content,
                                          bool with_notify_url) const {
  std::map<std::string, std::string> common = {
      {"app_id", config_.app_id},
      {"method", method},
      {"format", "JSON"},
      {"charset", "utf-8"},
      {"sign_type", "RSA2"},
      {"timestamp", alipay::beijing_time_text(clock_())},
      {"version", "1.0"},
  };
  // Added before the signing copy is made, so the address is covered by the signature as well.
  if (with_notify_url && !config_.notify_url.empty()) common["notify_url"] = config_.notify_url;
  auto signed_parameters = common;
  signed_parameters["biz_content"] = biz_content;
  // biz_content is signed along with the common parameters although it travels in the body, so it
  // is put into the copy and not into `common`. sign_type is part of the signed text here, unlike
  // in notices.
  common["sign"] = config_.app_key.sign_base64(alipay::sign_content(signed_parameters, {"sign"}));

  // The common parameters travel in the query so the gateway knows the charset before it
  // decodes the body, as Alipay's own clients send them.
  HttpRequest request;
  request.method = "POST";
  request.url = config_.gateway_url +
                (config_.gateway_url.find('?') == std::string::npos ? "?" : "&") +
                form_encode(common);
  request.headers = {{"Content-Type", "application/x-www-form-urlencoded;charset=utf-8"},
                     {"Accept", "application/json"}};
  request.body = form_encode({{"biz_content", biz_content}});
  const HttpResponse response = http_->send(request);
  if (response.status != 200) {
    throw GatewayError("Alipay answered " + method + " with HTTP " +
                       std::to_string(response.status));
  }

  // The answer sits in a member named after the method: "alipay.trade.query" becomes
  // "alipay_trade_query_response".
  std::string member_name = method;
  for (auto& c : member_name) {
    if (c == '.') c = '_';
  }
  member_name += "_response";
  const auto raw = alipay::raw_member(response.body, member_name);
  // Without the expected member the answer is a failure either way; error_response just supplies a
  // more telling message.
  if (!raw) {
    const auto body = Json::parse(response.body, nullptr, false);
    const auto error = body.is_object() ? body.find("error_response") : body.end();
    if (body.is_object() && error != body.end() && error->is_object()) {
      throw GatewayError("Alipay refused " + method + ": " + text_member(*error, "code") + " " +
                         text_member(*error, "sub_code"));
    }
    throw GatewayError("Alipay's answer to " + method + " is not readable");
  }
  const auto body = Json::parse(response.body);
  const std::string signature = text_member(body, "sign");
  // Checks the raw bytes cut from the body, and does so before any field of the answer is used.
  if (!config_.alipay_key.verify_base64(*raw, signature)) {
    throw GatewayError("Alipay's answer to " + method + " carries no valid signature");
  }
  const auto member = Json::parse(*raw, nullptr, false);
  if (!member.is_object()) throw GatewayError("Alipay's answer to " + method + " is not an object");
  Answer answer;
  for (const auto& [name, value] : member.items()) {
    // Members that are not strings are dropped, so a later lookup finds them empty.
    if (value.is_string()) answer.texts[name] = value.get<std::string>();
  }
  // Indexing the map yields an empty string for an absent code, which then fails the callers'
  // comparison with "10000".
  answer.code = answer.texts["code"];
  answer.sub_code = answer.texts["sub_code"];
  return answer;
}

GatewayOrder AlipayGateway::create(const store::Order& order) {
  const Json biz = {
      {"out_trade_no", order.out_trade_no},
      {"total_amount", alipay::yuan_two_decimals(order.amount_fen)},
      {"subject", alipay::subject_text("Vessamo " + std::to_string(order.points) + " points")},
      {"timeout_express", alipay::timeout_express(order.expires_at_ms, clock_())},
  };
  auto answer = call("alipay.trade.precreate", biz.dump(), true);
  if (answer.code != "10000") {
    throw GatewayError("Alipay refused the order: " + answer.code + " " + answer.sub_code);
  }
  const auto& number = answer.texts["out_trade_no"];
  // The order number is compared only when the answer carries one; query() insists on it.
  if (!number.empty() && number != order.out_trade_no) {
    throw GatewayError("Alipay answered for another order");
  }
  if (answer.texts["qr_code"].empty()) throw GatewayError("Alipay returned no QR code");
  return {answer.texts["qr_code"], ""};
}

GatewayTrade AlipayGateway::query(const store::Order& order) {
  const Json biz = {{"out_trade_no", order.out_trade_no}};
  auto answer = call("alipay.trade.query", biz.dump(), false);
  GatewayTrade trade;
  // A precreated trade exists at Alipay only once the payer has scanned the code.
  if (answer.code == "40004" && answer.sub_code == "ACQ.TRADE_NOT_EXIST") return trade;
  if (answer.code != "10000") {
    throw GatewayError("Alipay could not query the order: " + answer.code + " " + answer.sub_code);
  }
  if (answer.texts["out_trade_no"] != order.out_trade_no) {
    throw GatewayError("Alipay answered for another order");
  }
  // Both success states count as paid. WAIT_BUYER_PAY leaves the state as GatewayTrade starts out,
  // and an unknown status throws, so it is never mistaken for unpaid.
  const std::string& status = answer.texts["trade_status"];
  if (status == "TRADE_SUCCESS" || status == "TRADE_FINISHED") {
    trade.state = TradeState::paid;
  } else if (status == "TRADE_CLOSED") {
    trade.state = TradeState::closed;
  } else if (status != "WAIT_BUYER_PAY") {
    throw GatewayError("Alipay reported an unknown trade status");
  }
  trade.gateway_trade_no = answer.texts["trade_no"];
  // An unreadable amount is tolerated while the trade is not paid, but a paid trade must state
  // what was paid.
  if (const auto fen = alipay::fen_from_yuan(answer.texts["total_amount"])) {
    trade.amount_fen = *fen;
  } else if (trade.state == TradeState::paid) {
    throw GatewayError("Alipay reported a paid trade without a readable amount");
  }
  return trade;
}

void AlipayGateway::close(const store::Order& order) {
  const Json biz = {{"out_trade_no", order.out_trade_no}};
  const auto answer = call("alipay.trade.close", biz.dump(), false);
  if (answer.code == "10000") return;
  // Never scanned: there is no trade to close, and the code itself has timed out.
  if (answer.code == "40004" && answer.sub_code == "ACQ.TRADE_NOT_EXIST") return;
  throw GatewayError("Alipay could not close the order: " + answer.code + " " + answer.sub_code);
}

// An empty result means the notice must not be acted on. The signature is checked first, then
// whether the notice is meant for this app and, if configured, this seller, and last whether its
// content is usable.
std::optional<VerifiedCallback> AlipayGateway::verify(const CallbackRequest& request,
                                                      std::int64_t /*now_ms*/) const {
  // Repeats are harmless (crediting is exactly-once) and Alipay re-sends a notice for a
  // day, so there is no freshness window here.
  const auto fields = parse_form(request.body);
  if (!fields) return std::nullopt;
  const auto field = [&](const char* name) -> std::string {
    const auto it = fields->find(name);
    return it == fields->end() ? std::string() : it->second;
  };
  const std::string sign_type = field("sign_type");
  if (!sign_type.empty() && sign_type != "RSA2") return std::nullopt;
  // Notices are signed without their sign and sign_type fields, so both are left out when the text
  // is rebuilt from the decoded fields.
  if (!config_.alipay_key.verify_base64(alipay::sign_content(*fields, {"sign", "sign_type"}),
                                         field("sign"))) {
    return std::nullopt;
  }
  if (field("app_id") != config_.app_id) return std::nullopt;
  if (!config_.seller_id.empty() && field("seller_id") != config_.seller_id) return std::nullopt;

  VerifiedCallback callback;
  callback.out_trade_no = field("out_trade_no");
  callback.gateway_trade_no = field("trade_no");
  if (callback.out_trade_no.empty()) return std::nullopt;
  const std::string status = field("trade_status");
  if (status == "TRADE_SUCCESS" || status == "TRADE_FINISHED") {
    // A paid notice needs a readable amount and Alipay's trade number; without either it is
    // refused. For the unpaid states below, a missing amount becomes 0.
    const auto fen = alipay::fen_from_yuan(field("total_amount"));
    if (!fen || callback.gateway_trade_no.empty()) return std::nullopt;
    callback.amount_fen = *fen;
    callback.paid = true;
  } else if (status == "WAIT_BUYER_PAY" || status == "TRADE_CLOSED") {
    callback.amount_fen = alipay::fen_from_yuan(field("total_amount")).value_or(0);
  } else {
    return std::nullopt;
  }
  return callback;
}

CallbackAnswer AlipayGateway::acknowledge(bool accepted) const {
  // Alipay reads only the body: anything but "success" makes it send the notice again.
  if (accepted) return {200, "text/plain; charset=utf-8", "success"};
  return {400, "text/plain; charset=utf-8", "fail"};
}

}  // namespace vessamo::payments
