#pragma once

#include <cstdint>
#include <string>

namespace vessamo::payments {

// "vessamo_WX_" or "vessamo_ALI_", the UTC time to the second (yyMMddHHmmss) and random
// capitals and digits, 32 characters in all (WeChat Pay's limit for a merchant order
// number). The random part makes numbers unguessable: an order look-up by number shows
// the customer id, which is also the key to the device's data.
std::string new_out_trade_no(const std::string& provider, std::int64_t now_ms);

// "ord_" and 22 random lower-case letters and digits; safe in a URL path unencoded.
std::string new_order_id();

}  // namespace vessamo::payments
