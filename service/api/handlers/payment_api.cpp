/*
 * Translates between HTTP and the payment service: each handler reads a query, JSON body or
 * callback, calls the service and shapes the result. Orders leave through order_json in every
 * case. A new order goes there directly with the device id shown, while both look-ups pass through
 * order_reply, which decides whether the caller may see it. No state is kept here between
 * requests.
 */
#include "api/handlers/payment_api.hpp"

#include "api/fields/device_id.hpp"
#include "api/fields/time_text.hpp"
#include "api/json/json_input.hpp"
#include "payments/crypto.hpp"
#include "payments/pricing.hpp"

namespace vessamo::api {
namespace {

// `owner`: the caller proved it is the order's device, so it may see the device id. The
// device id is the key to that person's data and balance, and order numbers are shared
// freely (return addresses, support requests).
Json order_json(const Context& context, const store::Order& order, bool owner) {
  // An unpaid order gets a null paidAt rather than lacking the member.
  const auto optional_time = [](const std::optional<std::int64_t>& ms) -> Json {
    return ms ? Json(iso_utc(*ms)) : Json(nullptr);
  };
  Json json = {{"id", order.id},
          {"outTradeNo", order.out_trade_no},
          {"provider", order.provider},
          {"status", order.status},
          {"qrCode", order.qr_code},
          {"payUrl", order.pay_url},
          {"providerConfigured", context.payments.provider_configured(order.provider)},
          {"points", order.points},
          {"amountYuan", payments::yuan_text(order.amount_fen)},
          {"amountFen", order.amount_fen},
          {"packageCode", order.package_code ? Json(*order.package_code) : Json(nullptr)},
          {"createdAt", iso_utc(order.created_at_ms)},
          {"expiresAt", iso_utc(order.expires_at_ms)},
          {"paidAt", optional_time(order.paid_at_ms)}};
  // For other callers the member is absent, not null, so the answer does not hint that something
  // was withheld.
  if (owner) json["customerId"] = order.customer_id;
  return json;
}

// The look-ups answer the device id only to the device that placed the order.
StringResponse order_reply(const Context& context, const std::optional<store::Order>& order,
                           const Query& query) {
  if (!order) return error_reply(http::status::not_found, "order_not_found", "no such order");
  const auto caller = query.find("customerId");
  // A missing or empty customerId never counts as the owner. A wrong one is no error: the caller
  // gets the same order without the device id.
  const bool owner = caller != query.end() && !caller->second.empty() &&
                     payments::equal_in_constant_time(caller->second, order->customer_id);
  return json_reply(http::status::ok, Json{{"order", order_json(context, *order, owner)}});
}

}  // namespace

StringResponse get_payment_readiness(Context& context) {
  // Starting from an object makes an empty provider list come out as {} instead of null.
  Json providers = Json::object();
  for (const auto& [code, slot] : context.payments.providers().all()) {
    providers[code] = {{"configured", slot.readiness.configured},
                       {"status", slot.readiness.status},
                       {"sandbox", slot.readiness.sandbox}};
  }
  return json_reply(http::status::ok, Json{{"readiness", {{"providers", providers}}}});
}

StringResponse get_payment_balance(Context& context, const Query& query) {
  const auto customer = query.find("customerId");
  // The test for a missing parameter must come first, since the second one dereferences the
  // iterator. Malformed ids are refused before the service is asked.
  if (customer == query.end() || !is_device_id(customer->second)) {
    return error_reply(http::status::bad_request, "invalid_device_id",
                       "customerId must be \"vs_\" followed by 14 to 24 letters, digits or _");
  }
  return json_reply(http::status::ok,
                    Json{{"balance",
                          {{"customerId", customer->second},
                           {"points", context.payments.balance(customer->second)}}}});
}

StringResponse post_payment_order(Context& context, const Request& request) {
  auto body = parse_json_object(request);
  if (body.refusal) return std::move(*body.refusal);
  MemberReader members(body.object);
  payments::OrderRequest order;
  order.provider = members.text("provider", 32);
  // The package code and the amount may each be absent at this point; no choice between them is
  // made here, and both go to the service as read.
  order.package_code = members.optional_text("packageCode", 32);
  order.amount_yuan = members.optional_number("amount");
  order.customer_id = members.device_id("customerId");
  if (!members.ok()) return members.refusal();
  const auto created = context.payments.create_order(order);
  // Must stay ahead of the general refusal below, which would send the 429 without its waiting
  // time.
  if (created.refusal && created.refusal->status == 429) {
    return quota_reply(created.refusal->message, created.refusal->retry_after_seconds);
  }
  if (created.refusal) {
    return error_reply(static_cast<http::status>(created.refusal->status), created.refusal->code,
                       created.refusal->message);
  }
  // Reading the order relies on the service setting it whenever there is no refusal. The caller
  // has just supplied the device id, so it counts as the owner.
  return json_reply(http::status::created, Json{{"order", order_json(context, *created.order, true)}});
}

StringResponse get_payment_order(Context& context, const std::string& order_id,
                                 const Query& query) {
  return order_reply(context, context.payments.order_by_id(order_id), query);
}

StringResponse get_payment_order_status(Context& context, const Query& query) {
  const auto number = query.find("out_trade_no");
  // An absent or empty number is a bad request, whereas a number that matches no order gets a 404
  // from order_reply.
  if (number == query.end() || number->second.empty()) {
    return error_reply(http::status::bad_request, "missing_out_trade_no",
                       "give the merchant order number as out_trade_no");
  }
  return order_reply(context, context.payments.order_by_out_trade_no(number->second), query);
}

StringResponse post_payment_notify(Context& context, const std::string& gateway,
                                   const Request& request) {
  payments::CallbackRequest callback;
  for (const auto& field : request) {
    std::string name(field.name_string());
    // Header names are case-insensitive in HTTP, so they are stored in one spelling for look-up.
    // The cast matters because tolower is undefined for negative char values. If a header is
    // repeated, its last value stays.
    for (auto& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    callback.headers[name] = std::string(field.value());
  }
  // The body goes on as received, without parsing, because JSON written out again could differ
  // from the bytes the gateway sent.
  callback.body = request.body();
  const auto answer = context.payments.handle_callback(gateway, callback);
  // 11 is how Beast writes HTTP/1.1. Status, type and body all come from the service, so the
  // gateway gets the reply in the form it was given there.
  StringResponse response{static_cast<http::status>(answer.status), 11};
  if (!answer.content_type.empty()) response.set(http::field::content_type, answer.content_type);
  response.set(http::field::cache_control, "no-store");
  response.body() = answer.body;
  // Has to follow the body, since the Content-Length is worked out from it.
  response.prepare_payload();
  return response;
}

}  // namespace vessamo::api
