#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace vessamo::payments {

// Percent-encodes every byte but the unreserved ones (A-Z a-z 0-9 - _ . ~).
std::string url_encode(std::string_view text);

// "k=v&k=v" with every value encoded, in the map's (byte) order of names.
std::string form_encode(const std::map<std::string, std::string>& fields);

// An application/x-www-form-urlencoded body, decoded. nullopt when an escape is broken,
// a pair has no '=', a name is empty or repeated: a gateway never sends such a body, so
// it cannot be read one unambiguous way.
std::optional<std::map<std::string, std::string>> parse_form(std::string_view body);

}  // namespace vessamo::payments
