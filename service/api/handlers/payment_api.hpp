#pragma once

#include <string>

#include "api/handlers/context.hpp"
#include "api/http/http.hpp"
#include "api/http/target.hpp"

namespace vessamo::api {

// GET /api/payment/readiness
StringResponse get_payment_readiness(Context& context);
// GET /api/payment/balance?customerId=
StringResponse get_payment_balance(Context& context, const Query& query);
// POST /api/payment/orders
StringResponse post_payment_order(Context& context, const Request& request);
// GET /api/payment/orders/{id}[?customerId=]; customerId in the answer only when it matches
StringResponse get_payment_order(Context& context, const std::string& order_id,
                                 const Query& query);
// GET /api/payment/orders/status?out_trade_no=[&customerId=], the same
StringResponse get_payment_order_status(Context& context, const Query& query);
// POST /api/payment/notify/{gateway}: a gateway's callback
StringResponse post_payment_notify(Context& context, const std::string& gateway,
                                   const Request& request);

}  // namespace vessamo::api
