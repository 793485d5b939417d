/*
 * Plays the gateway's side of a payment inside the process. create records a trade as pending and
 * hands out the pay page address, pay moves the trade to paid and returns a signed callback, and
 * verify checks such a callback with the same key that signed it. The trades live in one map in
 * memory behind mutex_, so query, close and pay see each other's changes, while signing and
 * verifying read only the key and need no lock. A restart empties the map.
 */
#include "payments/sandbox_gateway.hpp"

#include <nlohmann/json.hpp>

#include "payments/crypto.hpp"

namespace vessamo::payments {

SandboxGateway::SandboxGateway(std::string signing_key, std::string public_base_url)
    : key_(std::move(signing_key)), public_base_url_(std::move(public_base_url)) {}

// Derived from the key and the order number alone, so nothing is stored and an order keeps its
// token as long as the key stays the same. The pay-page prefix sets this input apart from the
// signed text of a callback, which starts with a timestamp. 32 of the 64 hex characters are kept,
// 128 bits.
std::string SandboxGateway::pay_token(const std::string& out_trade_no) const {
  return hmac_sha256_hex(key_, "pay-page\n" + out_trade_no).substr(0, 32);
}

std::string SandboxGateway::pay_page_url(const std::string& out_trade_no) const {
  return public_base_url_ + "/sandbox/pay/" + out_trade_no + "?k=" + pay_token(out_trade_no);
}

GatewayOrder SandboxGateway::create(const store::Order& order) {
  {
    const std::lock_guard lock(mutex_);
    // Creating the same order number again replaces its record and puts it back to pending.
    trades_[order.out_trade_no] = GatewayTrade{TradeState::pending, "", order.amount_fen};
  }
  const std::string url = pay_page_url(order.out_trade_no);
  return {url, url};
}

GatewayTrade SandboxGateway::query(const store::Order& order) {
  const std::lock_guard lock(mutex_);
  const auto it = trades_.find(order.out_trade_no);
  // An order created before a restart: the sandbox forgot it, so nobody can pay it here.
  if (it == trades_.end()) return GatewayTrade{TradeState::pending, "", order.amount_fen};
  return it->second;
}

void SandboxGateway::close(const store::Order& order) {
  const std::lock_guard lock(mutex_);
  // operator[] adds a record when the map has none, as for an order created before a restart, so
  // there is one to mark.
  auto& trade = trades_[order.out_trade_no];
  if (trade.state == TradeState::paid) return;  // as a gateway: a paid trade stays paid
  trade.state = TradeState::closed;
  trade.amount_fen = order.amount_fen;
}

std::optional<CallbackRequest> SandboxGateway::pay(const store::Order& order, std::int64_t now_ms) {
  std::string trade_no;
  {
    const std::lock_guard lock(mutex_);
    auto& trade = trades_[order.out_trade_no];
    if (trade.state == TradeState::closed) return std::nullopt;
    // A repeated pay keeps the first trade number, so its callbacks all name one trade.
    if (trade.gateway_trade_no.empty()) trade.gateway_trade_no = "SBX" + random_text(20, "0123456789");
    trade.state = TradeState::paid;
    trade.amount_fen = order.amount_fen;
    trade_no = trade.gateway_trade_no;
  }
  // Signed after the lock is released. The trade is already paid by then, so query answers paid
  // even if this callback is never delivered.
  return signed_callback(order, now_ms, trade_no);
}

CallbackRequest SandboxGateway::signed_callback(const store::Order& order, std::int64_t now_ms,
                                                std::string trade_no) const {
  if (trade_no.empty()) trade_no = "SBX" + random_text(20, "0123456789");
  CallbackRequest request;
  request.body = nlohmann::json{{"outTradeNo", order.out_trade_no},
                                {"tradeNo", trade_no},
                                {"amountFen", order.amount_fen},
                                {"tradeState", "SUCCESS"}}
                     .dump();
  const std::string timestamp = std::to_string(now_ms / 1000);
  const std::string nonce = random_text(24, "0123456789abcdefghijklmnopqrstuvwxyz");
  request.headers["content-type"] = "application/json";
  request.headers["x-sandbox-timestamp"] = timestamp;
  request.headers["x-sandbox-nonce"] = nonce;
  // Covers the exact bytes of the dumped body. verify recomputes it over the body as received, so
  // serialising the JSON again on the way could break the match.
  request.headers["x-sandbox-signature"] =
      hmac_sha256_hex(key_, timestamp + "\n" + nonce + "\n" + request.body);
  return request;
}

std::optional<VerifiedCallback> SandboxGateway::verify(const CallbackRequest& request,
                                                       std::int64_t now_ms) const {
  const auto header = [&](const char* name) -> const std::string* {
    const auto it = request.headers.find(name);
    return it == request.headers.end() ? nullptr : &it->second;
  };
  const auto* timestamp = header("x-sandbox-timestamp");
  const auto* nonce = header("x-sandbox-nonce");
  const auto* signature = header("x-sandbox-signature");
  if (!timestamp || !nonce || !signature) return std::nullopt;
  const std::string expected =
      hmac_sha256_hex(key_, *timestamp + "\n" + *nonce + "\n" + request.body);
  if (!equal_in_constant_time(expected, *signature)) return std::nullopt;
  std::int64_t sent_at = 0;
  try {
    std::size_t used = 0;
    sent_at = std::stoll(*timestamp, &used);
    // stoll stops at the first character it cannot use: "1700000000x" gives a number with 10 of 11
    // characters used and is refused here. Text without a number, or with one out of range, throws
    // and is refused below.
    if (used != timestamp->size()) return std::nullopt;
  } catch (const std::exception&) {
    return std::nullopt;
  }
  // A callback stamped 300 seconds ago passes, one stamped 301 seconds ago does not; the same
  // holds for stamps ahead of the clock.
  if (std::llabs(now_ms / 1000 - sent_at) > kClockWindowSeconds) return std::nullopt;

  const auto body = nlohmann::json::parse(request.body, nullptr, false);
  if (!body.is_object()) return std::nullopt;
  const auto out_trade_no = body.find("outTradeNo");
  const auto trade_no = body.find("tradeNo");
  const auto amount = body.find("amountFen");
  const auto state = body.find("tradeState");
  if (out_trade_no == body.end() || !out_trade_no->is_string() || trade_no == body.end() ||
      !trade_no->is_string() || amount == body.end() || !amount->is_number_integer() ||
      state == body.end() || !state->is_string()) {
    return std::nullopt;
  }
  // A state other than SUCCESS still gives a verified callback, but not a paid one. The amount is
  // passed on unchecked against the order, which verify does not have.
  return VerifiedCallback{out_trade_no->get<std::string>(), trade_no->get<std::string>(),
                          amount->get<std::int64_t>(), state->get<std::string>() == "SUCCESS"};
}

CallbackAnswer SandboxGateway::acknowledge(bool accepted) const {
  if (accepted) return {200, "application/json", R"({"code":"SUCCESS"})"};
  return {400, "application/json", R"({"code":"FAIL","message":"callback refused"})"};
}

}  // namespace vessamo::payments
