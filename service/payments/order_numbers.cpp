/*
 * Builds an order's two identifiers as a fixed prefix and random characters, the merchant number
 * with a UTC time stamp between them.
 */
#include "payments/order_numbers.hpp"

#include <ctime>

#include "payments/crypto.hpp"

namespace vessamo::payments {

std::string new_out_trade_no(const std::string& provider, std::int64_t now_ms) {
  const std::string prefix = provider == "alipay" ? "vessamo_ALI_" : "vessamo_WX_";
  const std::time_t seconds = static_cast<std::time_t>(now_ms / 1000);
  std::tm utc{};
  gmtime_r(&seconds, &utc);
  char stamp[16];
  std::strftime(stamp, sizeof stamp, "%y%m%d%H%M%S", &utc);
  const std::string head = prefix + stamp;
  // The alipay head is 12 + 12 = 24 characters, leaving 8 random; the other is 23, leaving 9.
  return head + random_text(32 - head.size(), "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ");
}

std::string new_order_id() {
  return "ord_" + random_text(22, "0123456789abcdefghijklmnopqrstuvwxyz");
}

}  // namespace vessamo::payments
