/*
 * Converts text between UTF-8 and UTF-16 and cuts UTF-16 to a length. Both conversions replace
 * malformed input with U+FFFD instead of failing: towards UTF-16, utf8_lossy does it before the
 * decoding loop; towards UTF-8, the loop itself does it when a surrogate has no partner. No state
 * is kept between calls.
 */
#include "lib/text/utf16.hpp"

#include "lib/text/utf8.hpp"

namespace vessamo {
namespace {

bool is_high_surrogate(char16_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool is_low_surrogate(char16_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

// Picks one to four bytes by the size of cp: the first carries the length mark and the top bits,
// each later one six bits. U+20AC gives E2 82 AC. A surrogate would be encoded as it stands, so
// the caller replaces lone ones first.
void append_utf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

}  // namespace

std::u16string utf16_from_utf8(std::string_view utf8) {
  // After the lossy pass every sequence is well formed, so decoding needs no checks.
  const std::string valid = utf8_lossy(utf8);
  std::u16string out;
  out.reserve(valid.size());
  for (std::size_t i = 0; i < valid.size();) {
    const auto b0 = static_cast<unsigned char>(valid[i]);
    char32_t cp = 0;
    std::size_t length = 1;
    if (b0 < 0x80) {
      cp = b0;
    } else if (b0 < 0xE0) {
      cp = b0 & 0x1F;
      length = 2;
    } else if (b0 < 0xF0) {
      cp = b0 & 0x0F;
      length = 3;
    } else {
      cp = b0 & 0x07;
      length = 4;
    }
    for (std::size_t k = 1; k < length; ++k) {
      cp = (cp << 6) | (static_cast<unsigned char>(valid[i + k]) & 0x3F);
    }
    i += length;
    if (cp >= 0x10000) {
      // U+1F600 minus 0x10000 is 0xF600; its upper ten bits, 0x3D, give D83D and its lower ten,
      // 0x200, give DE00.
      cp -= 0x10000;
      out += static_cast<char16_t>(0xD800 + (cp >> 10));
      out += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
    } else {
      out += static_cast<char16_t>(cp);
    }
  }
  return out;
}

std::string utf8_from_utf16(std::u16string_view utf16) {
  std::string out;
  // Three bytes per unit is the upper bound: a pair takes four bytes for its two units.
  out.reserve(utf16.size() * 3);
  for (std::size_t i = 0; i < utf16.size(); ++i) {
    const char16_t unit = utf16[i];
    if (is_high_surrogate(unit) && i + 1 < utf16.size() && is_low_surrogate(utf16[i + 1])) {
      const char32_t cp =
          0x10000 + ((static_cast<char32_t>(unit) - 0xD800) << 10) + (utf16[i + 1] - 0xDC00);
      append_utf8(out, cp);
      ++i;
    } else if (is_high_surrogate(unit) || is_low_surrogate(unit)) {
      append_utf8(out, 0xFFFD);
    } else {
      append_utf8(out, unit);
    }
  }
  return out;
}

std::u16string_view truncate_utf16(std::u16string_view text, std::size_t max_units) {
  if (text.size() <= max_units) return text;
  // The text is longer than max_units here, so text[end] is in range.
  std::size_t end = max_units;
  // Cutting between the two halves of a pair would leave half a character.
  if (end > 0 && is_high_surrogate(text[end - 1]) && is_low_surrogate(text[end])) --end;
  return text.substr(0, end);
}

}  // namespace vessamo
