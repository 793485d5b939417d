#pragma once

#include <string>

#include "api/handlers/context.hpp"
#include "api/http/http.hpp"
#include "api/http/target.hpp"

namespace vessamo::api {

// GET /sandbox/pay/{outTradeNo}?k={token}: the page a payer's phone opens from the sandbox
// QR code. POST to the same address is its pay button: the sandbox pays, then sends the
// payer to the payment return page as a gateway would. The token is in the QR code only,
// so an order number alone (shared in return addresses and with support) pays nothing.
StringResponse sandbox_pay_page(Context& context, const Request& request,
                                const std::string& out_trade_no, const Query& query);

// Escapes text for HTML element content and attribute values.
std::string html_escape(const std::string& text);

}  // namespace vessamo::api
