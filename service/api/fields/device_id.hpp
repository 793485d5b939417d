#pragma once

#include <string_view>

namespace vessamo::api {

// "vs_" and 14 to 24 letters, digits or underscores. The interface makes 24 hex digits
// from a UUID, or, without a cryptographic generator, 13 digits of the clock, "_" and
// up to 10 hex digits; anything else is refused before it reaches storage.
bool is_device_id(std::string_view text);

}  // namespace vessamo::api
