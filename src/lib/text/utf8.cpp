/*
 * The public functions share one decoder, decode_one, which reports a code point or an invalid
 * mark together with the number of bytes to skip. That length is at least one, so each loop moves
 * on, and all of them agree on where a malformed sequence ends. percent_decode works on raw bytes
 * first and leaves the UTF-8 check to utf8_lossy.
 */
#include "lib/text/utf8.hpp"

namespace vessamo {
namespace {

constexpr char32_t kInvalid = 0xFFFFFFFF;

struct Decoded {
  char32_t code_point;  // kInvalid for a maximal invalid subpart
  std::size_t length;
};

// One step of the WHATWG UTF-8 decoder: a valid scalar value, or the longest prefix
// of a valid sequence that the input holds (at least one byte).
Decoded decode_one(std::string_view s, std::size_t i) {
  const auto b0 = static_cast<unsigned char>(s[i]);
  if (b0 < 0x80) return {b0, 1};
  std::size_t need = 0;
  unsigned char lower = 0x80, upper = 0xBF;
  char32_t cp = 0;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    need = 1;
    cp = b0 & 0x1F;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    need = 2;
    cp = b0 & 0x0F;
    // The narrowed range for the second byte shuts out overlong forms after E0 and surrogates
    // after ED; F0 and F4 below do the same for overlong forms and values above U+10FFFF.
    if (b0 == 0xE0) lower = 0xA0;
    if (b0 == 0xED) upper = 0x9F;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    need = 3;
    cp = b0 & 0x07;
    if (b0 == 0xF0) lower = 0x90;
    if (b0 == 0xF4) upper = 0x8F;
  } else {
    return {kInvalid, 1};
  }
  for (std::size_t k = 1; k <= need; ++k) {
    if (i + k >= s.size()) return {kInvalid, k};
    const auto b = static_cast<unsigned char>(s[i + k]);
    // The offending byte is not counted: E2 82 41 answers length 2, and 41 is then read as "A".
    if (b < lower || b > upper) return {kInvalid, k};
    // Only the first continuation byte can have a narrowed range.
    lower = 0x80;
    upper = 0xBF;
    cp = (cp << 6) | (b & 0x3F);
  }
  return {cp, need + 1};
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::string utf8_lossy(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (std::size_t i = 0; i < bytes.size();) {
    const Decoded d = decode_one(bytes, i);
    if (d.code_point == kInvalid) {
      out += "\xEF\xBF\xBD";
    } else {
      out.append(bytes.substr(i, d.length));
    }
    i += d.length;
  }
  return out;
}

bool is_valid_utf8(std::string_view bytes) {
  for (std::size_t i = 0; i < bytes.size();) {
    const Decoded d = decode_one(bytes, i);
    if (d.code_point == kInvalid) return false;
    i += d.length;
  }
  return true;
}

std::uint64_t utf16_length(std::string_view utf8) {
  std::uint64_t units = 0;
  for (std::size_t i = 0; i < utf8.size();) {
    const Decoded d = decode_one(utf8, i);
    units += (d.code_point != kInvalid && d.code_point > 0xFFFF) ? 2 : 1;
    i += d.length;
  }
  return units;
}

std::string percent_decode(std::string_view text) {
  // Bytes are gathered before any decoding because one character may span several escapes. Each
  // escape is decoded once: "%2541" gives "%41".
  std::string bytes;
  bytes.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size()) {
      const int hi = hex_value(text[i + 1]);
      const int lo = hex_value(text[i + 2]);
      if (hi >= 0 && lo >= 0) {
        bytes.push_back(static_cast<char>(hi * 16 + lo));
        i += 2;
        continue;
      }
    }
    bytes.push_back(text[i]);
  }
  return utf8_lossy(bytes);
}

}  // namespace vessamo
