/*
 * Turns a package code or a custom yuan amount into a price in fen with its points, and formats
 * fen as yuan text.
 */
#include "payments/pricing.hpp"

#include <cmath>

namespace vessamo::payments {

std::optional<Price> package_price(std::string_view code) {
  if (code == "starter") return Price{"starter", 9900, 9900};
  if (code == "pro") return Price{"pro", 19900, 25000};
  if (code == "team") return Price{"team", 39900, 60000};
  return std::nullopt;
}

CustomPrice custom_price(double yuan) {
  CustomPrice result;
  // NaN compares false with both limits and would pass them, so finiteness is tested first;
  // infinities also end as below_minimum. The 1e-6 absorbs multiplication error at the limits.
  if (!std::isfinite(yuan) || yuan * 100 < static_cast<double>(kCustomMinFen) - 1e-6) {
    result.problem = AmountProblem::below_minimum;
    return result;
  }
  if (yuan * 100 > static_cast<double>(kCustomMaxFen) + 1e-6) {
    result.problem = AmountProblem::above_maximum;
    return result;
  }
  const double fen = yuan * 100;
  const double whole = std::round(fen);
  // 19.99 arrives as 1998.9999999999998 fen, yet the nearest double to 1999 / 100 is exactly
  // the 19.99 that was parsed: any amount that is not had more than two decimals.
  if (whole / 100 != yuan) {
    result.problem = AmountProblem::finer_than_fen;
    return result;
  }
  const auto amount = static_cast<std::int64_t>(whole);
  result.price = Price{std::nullopt, amount, amount};
  return result;
}

std::string yuan_text(std::int64_t amount_fen) {
  const std::int64_t yuan = amount_fen / 100;
  const std::int64_t fen = amount_fen % 100;
  if (fen == 0) return std::to_string(yuan);
  // 1990 fen splits into 19 and 90 and gives "19.90"; 1905 needs the extra zero to give "19.05".
  return std::to_string(yuan) + "." + (fen < 10 ? "0" : "") + std::to_string(fen);
}

}  // namespace vessamo::payments
