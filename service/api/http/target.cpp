/*
 * Splits a request target at its first '?' and decodes the path and each query parameter on its
 * own. Splitting comes before decoding, so an escaped '&' or '=' stays part of its name or value.
 * One piece that percent_decode() refuses makes the whole target invalid.
 */
#include "api/http/target.hpp"

namespace vessamo::api {
namespace {

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::optional<std::string> percent_decode(std::string_view text, bool form) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '%') {
      // Both digits must lie inside the text: "%4" is refused here, while "%41" passes and gives 4
      // * 16 + 1 = 65, the letter A.
      if (i + 2 >= text.size()) return std::nullopt;
      const int high = hex_value(text[i + 1]);
      const int low = hex_value(text[i + 2]);
      if (high < 0 || low < 0) return std::nullopt;
      c = static_cast<char>(high * 16 + low);
      i += 2;
    } else if (form && c == '+') {
      c = ' ';
    }
    // Tested after decoding, so a raw NUL and "%00" are both caught.
    if (c == '\0') return std::nullopt;
    out += c;
  }
  return out;
}

Target parse_target(std::string_view target) {
  Target result;
  const auto question = target.find('?');
  const auto path = percent_decode(target.substr(0, question), false);
  if (!path) {
    result.valid = false;
    return result;
  }
  result.path = *path;
  if (question == std::string_view::npos) return result;
  std::string_view query = target.substr(question + 1);
  while (!query.empty()) {
    const auto amp = query.find('&');
    const std::string_view pair = query.substr(0, amp);
    query = amp == std::string_view::npos ? std::string_view{} : query.substr(amp + 1);
    if (pair.empty()) continue;
    const auto equals = pair.find('=');
    const auto name = percent_decode(pair.substr(0, equals), true);
    // "a" without '=' gets an empty value, and "a=b=c" is split at the first '=', giving "b=c".
    const auto value = percent_decode(
        equals == std::string_view::npos ? std::string_view{} : pair.substr(equals + 1), true);
    if (!name || !value) {
      result.valid = false;
      return result;
    }
    // The first occurrence counts.
    result.query.emplace(*name, *value);
  }
  return result;
}

}  // namespace vessamo::api
