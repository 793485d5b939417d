#pragma once
// UTF-8 helpers shared by the resolver (lossy decoding of paths and documents) and
// the sensing command (window title lengths in UTF-16 code units).

#include <cstdint>
#include <string>
#include <string_view>

namespace vessamo {

// Replaces each maximal invalid subsequence by U+FFFD, as browsers do.
std::string utf8_lossy(std::string_view bytes);

// True when the bytes are well-formed UTF-8.
bool is_valid_utf8(std::string_view bytes);

// Number of UTF-16 code units the text takes; each invalid subsequence counts as one
// U+FFFD.
std::uint64_t utf16_length(std::string_view utf8);

// Decodes "%XX" escapes to bytes (a "%" not followed by two hex digits stays as it is)
// and reads the result as UTF-8, invalid sequences becoming U+FFFD.
std::string percent_decode(std::string_view text);

}  // namespace vessamo
