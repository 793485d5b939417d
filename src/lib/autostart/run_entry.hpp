#pragma once
// The start-at-log-on entry of the Windows registry: the Run value's text and how
// the shell's StartupApproved marker beside it is read.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace vessamo {

// REG_BINARY, 12 bytes: 02 then zeros, as the shell writes for an entry it allows.
inline constexpr std::array<std::uint8_t, 12> kStartupApprovedEnabledMarker = {
    0x02, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};

// The executable's full path in double quotes, one space, then the launcher
// arguments joined by single spaces (with none the text ends with that space).
std::string run_value_text(std::string_view executable_path,
                           std::span<const std::string> launcher_args);

// Whether the StartupApproved marker lets the Run value start the program: a
// missing or unreadable marker (none), one shorter than 8 bytes, or one whose last
// 8 bytes are zero allows it; the shell writes a time stamp there when the user
// switches the entry off.
bool startup_approved_allows(std::optional<std::span<const std::uint8_t>> marker);

}  // namespace vessamo
