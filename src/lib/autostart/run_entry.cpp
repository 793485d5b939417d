/*
 * Builds the quoted command line of the log-on entry, and decides from a marker's trailing bytes
 * whether that entry may run.
 */
#include "lib/autostart/run_entry.hpp"

#include <algorithm>

namespace vessamo {

std::string run_value_text(std::string_view executable_path,
                           std::span<const std::string> launcher_args) {
  std::string text = "\"";
  text += executable_path;
  text += "\" ";
  for (std::size_t i = 0; i < launcher_args.size(); ++i) {
    if (i > 0) text += ' ';
    text += launcher_args[i];
  }
  return text;
}

bool startup_approved_allows(std::optional<std::span<const std::uint8_t>> marker) {
  if (!marker || marker->size() < 8) return true;
  // In a 12-byte marker these are bytes 4 to 11, so the leading 02 plays no part.
  const auto last = marker->last(8);
  return std::all_of(last.begin(), last.end(), [](std::uint8_t b) { return b == 0; });
}

}  // namespace vessamo
