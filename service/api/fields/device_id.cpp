/*
 * Accepts a device id only when its whole text, 17 to 27 characters, passes the length, prefix and
 * ASCII character tests.
 */
#include "api/fields/device_id.hpp"

namespace vessamo::api {

bool is_device_id(std::string_view text) {
  if (text.size() < 3 + 14 || text.size() > 3 + 24 || text.substr(0, 3) != "vs_") return false;
  for (const char c : text.substr(3)) {
    const bool allowed = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') ||
                         (c >= 'A' && c <= 'Z') || c == '_';
    if (!allowed) return false;
  }
  return true;
}

}  // namespace vessamo::api
