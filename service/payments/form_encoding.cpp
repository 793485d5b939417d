/*
 * Converts between name/value maps and URL-encoded form text. form_encode builds on url_encode for
 * names and values alike, while parse_form goes the other way and refuses a body it cannot read
 * unambiguously.
 */
#include "payments/form_encoding.hpp"

#include "api/http/target.hpp"

namespace vessamo::payments {

std::string url_encode(std::string_view text) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    // The unsigned value keeps the digit lookups below in range for bytes above 0x7f, where char
    // may be negative.
    const auto byte = static_cast<unsigned char>(c);
    const bool unreserved = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                            (c >= '0' && c <= '9') || c == '-' || c == '_' || c == '.' || c == '~';
    if (unreserved) {
      out += c;
    } else {
      // A space becomes "%20", not '+'.
      out += '%';
      out += kDigits[byte >> 4];
      out += kDigits[byte & 0x0f];
    }
  }
  return out;
}

std::string form_encode(const std::map<std::string, std::string>& fields) {
  std::string out;
  for (const auto& [name, value] : fields) {
    if (!out.empty()) out += '&';
    out += url_encode(name) + "=" + url_encode(value);
  }
  return out;
}

std::optional<std::map<std::string, std::string>> parse_form(std::string_view body) {
  std::map<std::string, std::string> fields;
  while (!body.empty()) {
    const auto amp = body.find('&');
    const std::string_view pair = body.substr(0, amp);
    body = amp == std::string_view::npos ? std::string_view{} : body.substr(amp + 1);
    if (pair.empty()) continue;
    const auto equals = pair.find('=');
    // Only the first '=' separates, so "sign=ab==" has the value "ab==", and "a=" has an empty
    // one.
    if (equals == std::string_view::npos || equals == 0) return std::nullopt;
    const auto name = api::percent_decode(pair.substr(0, equals), true);
    const auto value = api::percent_decode(pair.substr(equals + 1), true);
    if (!name || !value || name->empty()) return std::nullopt;
    // Names are compared after decoding, so two spellings of one name count as a repeat.
    if (!fields.emplace(*name, *value).second) return std::nullopt;
  }
  return fields;
}

}  // namespace vessamo::payments
