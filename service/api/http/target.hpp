#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace vessamo::api {

// Query parameters by name, decoded.
using Query = std::map<std::string, std::string>;

// A request target split into its decoded path and query parameters.
struct Target {
  std::string path;
  Query query;
  bool valid = true;  // false: a broken percent escape or a NUL
};

Target parse_target(std::string_view target);

// Decodes %XX escapes (and '+' as a blank when `form`); nullopt on a broken escape or NUL.
std::optional<std::string> percent_decode(std::string_view text, bool form);

}  // namespace vessamo::api
