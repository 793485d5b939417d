#include "payments/payment_service.hpp"

#include "payments/crypto.hpp"
#include "payments/order_numbers.hpp"
#include "payments/pricing.hpp"
#include "payments/sandbox_gateway.hpp"

namespace vessamo::payments {

PaymentService::PaymentService(store::Store& store, Providers providers, Clock clock,
                               std::int64_t order_ttl_ms)
    : store_(store),
      providers_(std::move(providers)),
      clock_(std::move(clock)),
      order_ttl_ms_(order_ttl_ms) {}

bool PaymentService::provider_configured(const std::string& provider) const {
  const auto* slot = providers_.find(provider);
  return slot != nullptr && slot->readiness.configured;
}

CreateResult PaymentService::create_order(const OrderRequest& request) {
  CreateResult result;
  if (!Providers::known(request.provider)) {
    result.refusal = Refusal{400, "unknown_provider", "provider must be \"wechat\" or \"alipay\""};
    return result;
  }
  if (request.package_code.has_value() == request.amount_yuan.has_value()) {
    result.refusal =
        Refusal{400, "package_or_amount", "send exactly one of packageCode and amount"};
    return result;
  }
  Price price;
  if (request.package_code) {
    const auto found = package_price(*request.package_code);
    if (!found) {
      result.refusal = Refusal{400, "unknown_package",
                               "packageCode must be \"starter\", \"pro\" or \"team\""};
      return result;
    }
    price = *found;
  } else {
    const auto custom = custom_price(*request.amount_yuan);
    switch (custom.problem) {
      case AmountProblem::none:
        price = custom.price;
        break;
      case AmountProblem::below_minimum:
      case AmountProblem::above_maximum:
        result.refusal = Refusal{400, "amount_out_of_range",
                                 "amount must be from 1 to 5000 yuan"};
        return result;
      case AmountProblem::finer_than_fen:
        result.refusal = Refusal{400, "amount_precision",
                                 "amount may have at most two decimal places"};
        return result;
    }
  }
  const auto* slot = providers_.find(request.provider);
  if (slot == nullptr || !slot->readiness.configured || !slot->gateway) {
    result.refusal = Refusal{503, "provider_not_ready",
                             "the provider's merchant set-up is not complete; no order was created"};
    return result;
  }

  const std::int64_t now = clock_();
  store::Order order;
  order.id = new_order_id();
  order.out_trade_no = new_out_trade_no(request.provider, now);
  order.provider = request.provider;
  order.gateway = slot->gateway->name();
  order.customer_id = request.customer_id;
  order.package_code = price.package_code;
  order.amount_fen = price.amount_fen;
  order.points = price.points;
  order.status = "pending";
  order.created_at_ms = now;
  order.expires_at_ms = now + order_ttl_ms_;
  // Stored before the gateway hears of it, so no callback can ever find it missing.
  store_.insert_order(order);
  try {
    const auto gateway_order = slot->gateway->create(order);
    order.qr_code = gateway_order.qr_code;
    order.pay_url = gateway_order.pay_url;
    store_.attach_gateway_result(order.id, order.qr_code, order.pay_url);
  } catch (const GatewayError&) {
    store_.close_order(order.id);
    result.refusal = Refusal{502, "gateway_refused", "the payment gateway did not accept the order"};
    return result;
  }
  result.order = std::move(order);
  return result;
}

std::optional<store::Order> PaymentService::expire_if_due(std::optional<store::Order> order) {
  if (order && order->status == "pending" && order->expires_at_ms <= clock_()) {
    if (store_.expire_if_due(order->id, clock_())) {
      order->status = "expired";
    } else {
      order = store_.order_by_id(order->id);  // a callback got there first
    }
  }
  return order;
}

std::optional<store::Order> PaymentService::order_by_id(const std::string& order_id) {
  return expire_if_due(store_.order_by_id(order_id));
}

std::optional<store::Order> PaymentService::order_by_out_trade_no(const std::string& out_trade_no) {
  return expire_if_due(store_.order_by_out_trade_no(out_trade_no));
}

std::int64_t PaymentService::balance(const std::string& customer_id) {
  return store_.balance(customer_id);
}

CallbackAnswer PaymentService::handle_callback(const std::string& gateway_name,
                                               const CallbackRequest& request) {
  const auto gateway = providers_.gateway_named(gateway_name);
  if (!gateway) return {404, "application/json", R"({"code":"FAIL","message":"unknown gateway"})"};
  const std::int64_t now = clock_();
  const std::string digest = sha256_hex(request.body);
  const auto verified = gateway->verify(request, now);
  if (!verified) {
    store_.log_callback({gateway_name, "", now, false, "signature_refused", digest});
    return gateway->acknowledge(false);
  }
  if (!verified->paid) {
    store_.log_callback({gateway_name, verified->out_trade_no, now, true, "not_paid", digest});
    return gateway->acknowledge(true);
  }
  const auto credit = store_.credit_paid_order(
      {gateway_name, verified->out_trade_no, verified->gateway_trade_no, verified->amount_fen, now,
       digest});
  const bool accepted = credit.outcome == store::CreditOutcome::credited ||
                        credit.outcome == store::CreditOutcome::already_paid;
  return gateway->acknowledge(accepted);
}

SandboxPayOutcome PaymentService::sandbox_pay(const std::string& out_trade_no) {
  const auto sandbox = std::dynamic_pointer_cast<SandboxGateway>(providers_.gateway_named("sandbox"));
  if (!sandbox) return SandboxPayOutcome::not_sandbox;
  const auto order = order_by_out_trade_no(out_trade_no);
  if (!order || order->gateway != "sandbox") return SandboxPayOutcome::unknown_order;
  if (order->status == "paid") return SandboxPayOutcome::already_paid;
  // Like a real gateway, the sandbox no longer takes money for a dead order.
  if (order->status == "expired") return SandboxPayOutcome::expired;
  if (order->status == "closed") return SandboxPayOutcome::closed;
  const auto answer = handle_callback("sandbox", sandbox->signed_callback(*order, clock_()));
  if (answer.status != 200) return SandboxPayOutcome::unknown_order;
  const auto after = store_.order_by_out_trade_no(out_trade_no);
  return after && after->status == "paid" ? SandboxPayOutcome::paid
                                          : SandboxPayOutcome::unknown_order;
}

}  // namespace vessamo::payments
