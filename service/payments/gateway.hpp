#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>

#include "store/store.hpp"

namespace vessamo::payments {

// What a gateway hands back for a new order: the text for the payer's QR code and/or
// a payment page address.
struct GatewayOrder {
  std::string qr_code;
  std::string pay_url;
};

// A callback as it arrived over HTTP; header names in lower case.
struct CallbackRequest {
  std::map<std::string, std::string> headers;
  std::string body;
};

// A callback whose signature checked out.
struct VerifiedCallback {
  std::string out_trade_no;
  std::string gateway_trade_no;
  std::int64_t amount_fen = 0;
  bool paid = false;  // false: a notice of another trade state, acknowledged but not credited
};

// How the gateway wants its callback acknowledged.
struct CallbackAnswer {
  unsigned status = 200;
  std::string content_type;
  std::string body;
};

struct GatewayError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

enum class TradeState { pending, paid, closed };

// The gateway's own word on an order, from a query.
struct GatewayTrade {
  TradeState state = TradeState::pending;
  std::string gateway_trade_no;
  std::int64_t amount_fen = 0;
};

// One payment gateway: WeChat Pay, Alipay or the sandbox.
class Gateway {
 public:
  virtual ~Gateway() = default;
  // The name in callback paths and order records, e.g. "sandbox".
  virtual std::string name() const = 0;
  // Registers the order with the gateway; throws GatewayError when the gateway refuses.
  virtual GatewayOrder create(const store::Order& order) = 0;
  // Checks the signature and reads the callback; nullopt when it is not authentic or unreadable.
  virtual std::optional<VerifiedCallback> verify(const CallbackRequest& request,
                                                 std::int64_t now_ms) const = 0;
  virtual CallbackAnswer acknowledge(bool accepted) const = 0;
  // Asks the gateway for the order's state; throws GatewayError when it cannot answer.
  virtual GatewayTrade query(const store::Order& order) = 0;
  // Closes the order at the gateway (it can no longer be paid); throws GatewayError.
  virtual void close(const store::Order& order) = 0;
};

}  // namespace vessamo::payments
