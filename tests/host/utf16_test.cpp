/*
 * Checks conversion between UTF-8 and UTF-16, where malformed input becomes U+FFFD instead of an
 * error, and truncation measured in UTF-16 code units.
 */
#include <gtest/gtest.h>

#include "lib/text/utf16.hpp"

namespace vessamo {
namespace {

TEST(Utf16Conversion, RoundTripsAndReplacesWhatIsBroken) {
  struct Case {
    const char* what;
    std::string utf8;
    std::u16string utf16;
  };
  const Case cases[] = {
      {"empty", "", u""},
      {"ascii", "Zoom.exe", u"Zoom.exe"},
      {"Chinese", "会议 Zoom", u"会议 Zoom"},
      {"a pair", "a\xF0\x9F\x98\x80z", u"a\U0001F600z"},
      {"highest scalar", "\xF4\x8F\xBF\xBF", u"\U0010FFFF"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(utf16_from_utf8(c.utf8), c.utf16) << c.what;
    EXPECT_EQ(utf8_from_utf16(c.utf16), c.utf8) << c.what;
  }
  const std::string fffd = "\xEF\xBF\xBD";
  // FF gives one U+FFFD, and the cut-off sequence E4 B8 gives one for both bytes. The literal is
  // split because "b" would otherwise be read as a further hex digit of \xFF.
  EXPECT_EQ(utf16_from_utf8("a\xFF" "b\xE4\xB8"), u"a\uFFFDb\uFFFD");
  // Unpaired halves, including a high one at the very end and a reversed pair.
  const char16_t lone[] = {u'x', 0xD800, u'y', 0xDC00, 0xDC00, 0xD800, 0xD83D};
  // The array has no terminator, so its length is passed. Its five lone halves give five
  // replacements.
  EXPECT_EQ(utf8_from_utf16(std::u16string_view(lone, 7)),
            "x" + fffd + "y" + fffd + fffd + fffd + fffd);
}

TEST(TruncateUtf16, NeverSplitsASurrogatePair) {
  struct Case {
    std::u16string text;
    std::size_t max;
    std::u16string out;
  };
  const Case cases[] = {
      {u"短文本", 63, u"短文本"},
      {u"abcdef", 3, u"abc"},
      {u"ab\U0001F600", 3, u"ab"},  // the cut would fall inside the pair
      {u"ab\U0001F600", 4, u"ab\U0001F600"},
      {u"\U0001F600\U0001F600", 3, u"\U0001F600"},
      {u"abc", 0, u""},
  };
  for (const auto& c : cases) EXPECT_EQ(truncate_utf16(c.text, c.max), c.out);
}

}  // namespace
}  // namespace vessamo
