#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vessamo::payments {

// What an order costs and credits. Prices are whole fen (0.01 yuan) so that no
// floating-point value ever reaches the ledger.
struct Price {
  std::optional<std::string> package_code;  // none for a custom amount
  std::int64_t amount_fen = 0;
  std::int64_t points = 0;
};

// The custom amount: 1.00 to 5,000.00 yuan in steps of 0.01, one point per fen
// (100 points per yuan, the rate of the smallest package).
inline constexpr std::int64_t kCustomMinFen = 100;
inline constexpr std::int64_t kCustomMaxFen = 500000;

std::optional<Price> package_price(std::string_view code);

enum class AmountProblem { none, below_minimum, above_maximum, finer_than_fen };
struct CustomPrice {
  AmountProblem problem = AmountProblem::none;
  Price price;
};
CustomPrice custom_price(double yuan);

// "99" for whole yuan, "19.90" otherwise: how the order's amount is shown after "¥".
std::string yuan_text(std::int64_t amount_fen);

}  // namespace vessamo::payments
