#include <gtest/gtest.h>

#include "lib/text/utf8.hpp"

namespace vessamo {
namespace {

TEST(Utf8Lossy, ReplacesEachMaximalInvalidSubpart) {
  struct Case {
    std::string in, out;
  };
  const std::string fffd = "\xEF\xBF\xBD";
  const Case cases[] = {
      {"plain ascii", "plain ascii"},
      {"\xE4\xB8\xAD\xE6\x96\x87", "\xE4\xB8\xAD\xE6\x96\x87"},  // 中文
      {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},                  // an emoji
      {"a\xFF" "b", "a" + fffd + "b"},
      {"\xE4\xB8", fffd},                      // truncated three-byte sequence: one U+FFFD
      {"\xE4\xB8" "x", fffd + "x"},
      {"\xC0\xAF", fffd + fffd},               // overlong: two
      {"\xED\xA0\x80", fffd + fffd + fffd},    // surrogate code point: three
      {"\xF4\x90\x80\x80", fffd + fffd + fffd + fffd},  // above U+10FFFF
      {"\x80\x80", fffd + fffd},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(utf8_lossy(c.in), c.out) << c.in;
    EXPECT_TRUE(is_valid_utf8(utf8_lossy(c.in)));
  }
  EXPECT_FALSE(is_valid_utf8("\xE4\xB8"));
}

TEST(Utf16Length, CountsCodeUnits) {
  EXPECT_EQ(utf16_length(""), 0u);
  EXPECT_EQ(utf16_length("Zoom"), 4u);
  // "会议 😀 Q": two CJK characters, an emoji as a surrogate pair, two spaces, a letter.
  EXPECT_EQ(utf16_length("\xE4\xBC\x9A\xE8\xAE\xAE \xF0\x9F\x98\x80 Q"), 7u);
  EXPECT_EQ(utf16_length("a\xFF"
                         "b"),
            3u);  // U+FFFD counts one
}

TEST(PercentDecode, DecodesEscapesAndKeepsTheRest) {
  EXPECT_EQ(percent_decode("privacy%2Ehtml"), "privacy.html");
  EXPECT_EQ(percent_decode("%e4%b8%ad"), "\xE4\xB8\xAD");
  EXPECT_EQ(percent_decode("100%"), "100%");
  EXPECT_EQ(percent_decode("%4"), "%4");
  EXPECT_EQ(percent_decode("%zz%41"), "%zzA");
  EXPECT_EQ(percent_decode("%FF"), "\xEF\xBF\xBD");
  EXPECT_EQ(percent_decode("%00"), std::string(1, '\0'));
}

}  // namespace
}  // namespace vessamo
