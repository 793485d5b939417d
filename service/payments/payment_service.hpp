#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "payments/gateway.hpp"
#include "payments/providers.hpp"
#include "store/store.hpp"

namespace vessamo::payments {

using Clock = std::function<std::int64_t()>;  // epoch milliseconds

struct OrderRequest {
  std::string provider;
  std::optional<std::string> package_code;
  std::optional<double> amount_yuan;
  std::string customer_id;
};

// A refusal with the HTTP status and a stable code for the answer.
struct Refusal {
  unsigned status = 400;
  std::string code;
  std::string message;
};

struct CreateResult {
  std::optional<store::Order> order;
  std::optional<Refusal> refusal;
};

enum class SandboxPayOutcome { paid, already_paid, expired, closed, unknown_order, not_sandbox };

// Orders, their expiry, gateway callbacks and crediting, over a store and the providers.
class PaymentService {
 public:
  PaymentService(store::Store& store, Providers providers, Clock clock,
                 std::int64_t order_ttl_ms);

  const Providers& providers() const { return providers_; }
  bool provider_configured(const std::string& provider) const;

  // The request's members are checked by the caller for type; here for meaning.
  CreateResult create_order(const OrderRequest& request);

  // Look-ups move a pending order whose time has passed to "expired" first.
  std::optional<store::Order> order_by_id(const std::string& order_id);
  std::optional<store::Order> order_by_out_trade_no(const std::string& out_trade_no);

  std::int64_t balance(const std::string& customer_id);

  // A gateway's callback: verified, logged (digest only) and credited at most once.
  CallbackAnswer handle_callback(const std::string& gateway_name, const CallbackRequest& request);

  // The sandbox pay page's button: the sandbox signs a callback and delivers it to
  // handle_callback, as a gateway would.
  SandboxPayOutcome sandbox_pay(const std::string& out_trade_no);

  std::int64_t now() const { return clock_(); }

 private:
  std::optional<store::Order> expire_if_due(std::optional<store::Order> order);

  store::Store& store_;
  Providers providers_;
  Clock clock_;
  std::int64_t order_ttl_ms_;
};

}  // namespace vessamo::payments
