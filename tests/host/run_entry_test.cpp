/*
 * Checks two functions on fixed inputs: one builds an autostart entry's text from a path and
 * arguments, the other decides from a marker's bytes whether the entry may run.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lib/autostart/run_entry.hpp"

namespace vessamo {
namespace {

// The space after the closing quote stays even when there are no arguments, so code that compares
// the text must expect it.
TEST(RunValueText, QuotesThePathThenOneSpaceThenTheArguments) {
  const std::vector<std::string> none;
  EXPECT_EQ(run_value_text(R"(C:\Program Files\Vessamo\vessamo.exe)", none),
            R"("C:\Program Files\Vessamo\vessamo.exe" )");
  const std::vector<std::string> two = {"--minimized", "--from-log-on"};
  EXPECT_EQ(run_value_text(R"(D:\会议\v.exe)", two), R"("D:\会议\v.exe" --minimized --from-log-on)");
}

// The leading byte does not decide: 03 with eight zero bytes behind it still allows the entry, and
// 02 with a final 1 does not. Fewer than eight bytes hold no full time stamp and allow it.
TEST(StartupApprovedAllows, OnlyANonZeroTimeStampSwitchesTheEntryOff) {
  struct Case {
    const char* what;
    std::optional<std::vector<std::uint8_t>> marker;
    bool allows;
  };
  const std::vector<std::uint8_t> enabled(kStartupApprovedEnabledMarker.begin(),
                                          kStartupApprovedEnabledMarker.end());
  const Case cases[] = {
      {"absent or unreadable", std::nullopt, true},
      {"empty", std::vector<std::uint8_t>{}, true},
      {"shorter than 8 bytes, even non-zero", std::vector<std::uint8_t>{3, 1, 1, 1, 1, 1, 1}, true},
      {"the enabled marker the host writes", enabled, true},
      {"a leading 03 with a zero time stamp", std::vector<std::uint8_t>{3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, true},
      {"switched off by the user: 03 and a time stamp",
       std::vector<std::uint8_t>{3, 0, 0, 0, 0x10, 0x9e, 0x4b, 0x1c, 0x3f, 0x5a, 0xd9, 0x01}, false},
      {"any non-zero byte among the last eight", std::vector<std::uint8_t>{2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}, false},
      {"exactly 8 bytes, non-zero", std::vector<std::uint8_t>{0, 0, 0, 0, 0, 0, 0, 1}, false},
  };
  for (const auto& c : cases) {
    std::optional<std::span<const std::uint8_t>> marker;
    // The span only borrows the case's bytes. An absent marker stays nullopt, which keeps it
    // distinct from an empty one.
    if (c.marker) marker = std::span<const std::uint8_t>(*c.marker);
    EXPECT_EQ(startup_approved_allows(marker), c.allows) << c.what;
  }
}

}  // namespace
}  // namespace vessamo
