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
  std::string appName;
  std::string category;
  std::uint64_t titleLength = 0;
};

struct NativeSensingSnapshot {
  std::string adapter = "desktop";
  std::string os;
  std::string arch;
  std::optional<std::uint64_t> idleMs;
  std::optional<ActiveWindowInfo> activeWindow;
  std::uint32_t processId = 0;
};

// Last component of an executable path ("\" and "/" both separate; trailing
// separators and "." components are skipped); "unknown" when there is none.
std::string appNameFromPath(std::string_view path);

// First keyword of the ordered table found in the name after lower-casing A–Z only.
std::string_view categoryFor(std::string_view appName);

NativeSensingSnapshot takeSnapshot(SensingProbe& probe);

// JSON with the members in their documented order.
std::string toJson(const NativeSensingSnapshot& snapshot);

}  // namespace vessamo
