#pragma once

#include <map>
#include <string>

#include "api/context.hpp"
#include "api/http.hpp"

namespace vessamo::api {

using Query = std::map<std::string, std::string>;

// POST /api/decision; answered once the decision record is committed.
void post_decision(Context& context, const Request& request, StringReply reply);
// POST /api/events; answered once the event is committed.
void post_event(Context& context, const Request& request, StringReply reply);
// POST /api/privacy/export
StringResponse post_privacy_export(Context& context, const Request& request);
// POST /api/privacy/delete
StringResponse post_privacy_delete(Context& context, const Request& request);

// GET /api/payment/readiness
StringResponse get_payment_readiness(Context& context);
// GET /api/payment/balance?customerId=
StringResponse get_payment_balance(Context& context, const Query& query);
// POST /api/payment/orders
StringResponse post_payment_order(Context& context, const Request& request);
// GET /api/payment/orders/{id}
StringResponse get_payment_order(Context& context, const std::string& order_id);
// GET /api/payment/orders/status?out_trade_no=
StringResponse get_payment_order_status(Context& context, const Query& query);
// POST /api/payment/notify/{gateway}: a gateway's callback
StringResponse post_payment_notify(Context& context, const std::string& gateway,
                                   const Request& request);

}  // namespace vessamo::api
