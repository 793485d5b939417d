#pragma once
// The native sensing snapshot: what the interface learns about activity outside its
// window. The title's text never enters it, only its length.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "lib/platform.hpp"

namespace vessamo {

struct ActiveWindowInfo {
  std::string app_name;
  std::string category;
  std::uint64_t title_length = 0;
};

struct NativeSensingSnapshot {
  std::string adapter = "desktop";
  std::string os;
  std::string arch;
  std::optional<std::uint64_t> idle_ms;
  std::optional<ActiveWindowInfo> active_window;
  std::uint32_t process_id = 0;
};

// Last component of an executable path ("\" and "/" both separate; trailing
// separators and "." components are skipped); "unknown" when there is none.
std::string app_name_from_path(std::string_view path);

// First keyword of the ordered table found in the name after lower-casing A–Z only.
std::string_view category_for(std::string_view app_name);

// Milliseconds since the last input from the current 64-bit tick count and the
// 32-bit tick count of that input, which wraps every 2^32 ms (about 49.7 days): the
// input happened at the latest tick at or before `now_ticks` whose low 32 bits are
// `last_input_ticks`; 0 when there is no such tick (the input count is ahead).
std::uint64_t idle_since_last_input(std::uint64_t now_ticks, std::uint32_t last_input_ticks);

NativeSensingSnapshot take_snapshot(SensingProbe& probe);

// JSON with the members in their documented order.
std::string to_json(const NativeSensingSnapshot& snapshot);

}  // namespace vessamo
