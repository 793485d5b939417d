/*
 * Reads a JSON request body in two stages. parse_json_object() checks the content type, parses the
 * body and fills in a refusal when it is malformed, not an object, or names a member twice.
 * MemberReader then takes single members out of the object and checks type and range. It keeps the
 * first problem it meets and returns a stand-by value such as an empty text or 0, so a caller can
 * read several members in a row and look for a problem afterwards.
 */
#include "api/json/json_input.hpp"

#include <algorithm>
#include <cmath>
#include <functional>
#include <set>
#include <vector>

#include "api/fields/device_id.hpp"

namespace vessamo::api {
namespace {

bool declared_as_json(const Request& request) {
  std::string type(request[http::field::content_type]);
  const auto semicolon = type.find(';');
  // Parameters are cut off and case is ignored: "Application/JSON ; charset=utf-8" is accepted. A
  // missing header leaves an empty text, which is refused.
  if (semicolon != std::string::npos) type.resize(semicolon);
  while (!type.empty() && type.back() == ' ') type.pop_back();
  for (auto& c : type) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return type == "application/json";
}

// The first member name given twice in one object of `text`, a JSON text known to have one.
std::string first_repeated_name(const std::string& text) {
  // A stack with one set for each object still open. In {"a":{"a":1}} the two names fall into
  // different sets, so neither counts as repeated.
  std::vector<std::set<std::string>> names_seen;
  std::string duplicate;
  const Json::parser_callback_t note_names = [&](int, Json::parse_event_t event, Json& value) {
    if (event == Json::parse_event_t::object_start) {
      names_seen.emplace_back();
    } else if (event == Json::parse_event_t::object_end) {
      if (!names_seen.empty()) names_seen.pop_back();
    } else if (event == Json::parse_event_t::key && !names_seen.empty()) {
      const auto& name = value.get_ref<const std::string&>();
      if (!names_seen.back().insert(name).second && duplicate.empty()) duplicate = name;
    }
    return true;
  };
  const Json parsed = Json::parse(text, note_names, false);
  return duplicate;
}

// Builds the value as the library's own parser does, and notes whether an object may name
// a member twice: names are compared by their hashes, and only in objects small enough
// for that to stay cheap. Whether one is repeated, and which, is then found out for sure.
class DomNotingRepeats : public nlohmann::detail::json_sax_dom_parser<Json> {
  using Base = nlohmann::detail::json_sax_dom_parser<Json>;

 public:
  // The false turns exceptions off, so a syntax error comes back as a false result of the parse.
  explicit DomNotingRepeats(Json& result) : Base(result, false) {}

  bool start_object(std::size_t size) {
    // All open objects share one flat list. If the outer object has read two names when an inner
    // one opens, the inner names begin at index 2.
    starts_.push_back(hashes_.size());
    return Base::start_object(size);
  }
  bool key(std::string& name) {
    // Once the flag is set, hashing stops, because the second parse will settle the question
    // anyway.
    if (!maybe_repeated_ && !starts_.empty()) {
      const auto first = hashes_.begin() + static_cast<std::ptrdiff_t>(starts_.back());
      const auto hash = std::hash<std::string_view>{}(name);
      // An equal hash may come from a different name, so it is only a suspicion. An object with 32
      // names noted sets the flag at its 33rd without searching, which bounds each search to 31
      // hashes.
      if (hashes_.end() - first >= kComparedMembers || std::find(first, hashes_.end(), hash) != hashes_.end()) {
        maybe_repeated_ = true;
      }
      hashes_.push_back(hash);
    }
    return Base::key(name);
  }
  bool end_object() {
    if (!starts_.empty()) {
      // Drops the names of the object that closes, so the enclosing object goes on with its own
      // names at the end of the list.
      hashes_.resize(std::min(hashes_.size(), starts_.back()));
      starts_.pop_back();
    }
    return Base::end_object();
  }

  bool maybe_repeated() const { return maybe_repeated_; }

 private:
  static constexpr std::ptrdiff_t kComparedMembers = 32;
  std::vector<std::size_t> hashes_;  // of the names read in the objects still open
  std::vector<std::size_t> starts_;  // where each open object's names begin in hashes_
  bool maybe_repeated_ = false;
};

}  // namespace

ParsedBody parse_json_object(const Request& request) {
  ParsedBody parsed;
  // Requiring the JSON type also keeps other sites' plain form posts out: a browser
  // sends this type across origins only after a CORS preflight we answered.
  if (!declared_as_json(request)) {
    parsed.refusal = error_reply(http::status::unsupported_media_type, "unsupported_media_type",
                                 "send the body as application/json");
    return parsed;
  }
  // Two members of one name would leave which one counts to the reader's choice; a
  // sender meaning one thing must not have another read.
  DomNotingRepeats builder(parsed.object);
  // On a syntax error the builder may have left a partly built value behind; it is replaced so
  // that the checks below see one clear mark of failure.
  if (!Json::sax_parse(request.body(), &builder)) parsed.object = Json(Json::value_t::discarded);
  // The body is parsed a second time only on suspicion, and only when it is valid JSON, which
  // first_repeated_name() needs. An empty answer means that the suspicion was false.
  const std::string duplicate =
      builder.maybe_repeated() && !parsed.object.is_discarded() ? first_repeated_name(request.body())
                                                                : std::string();
  if (!parsed.object.is_discarded() && !duplicate.empty()) {
    parsed.refusal = error_reply(http::status::bad_request, "duplicate_member",
                                 "the member " + duplicate + " is given more than once");
  } else if (parsed.object.is_discarded()) {
    parsed.refusal =
        error_reply(http::status::bad_request, "malformed_json", "the body is not valid JSON");
  } else if (!parsed.object.is_object()) {
    parsed.refusal =
        error_reply(http::status::bad_request, "malformed_json", "the body must be a JSON object");
  }
  return parsed;
}

void MemberReader::fail(const char* name, const std::string& what) {
  // Later problems are ignored, so the reply names the first one in the order in which the members
  // were read.
  if (!problem_.empty()) return;
  problem_ = std::string(name) + " " + what;
  code_ = "invalid_member";
}

const Json* MemberReader::member(const char* name, bool required) {
  const auto it = object_.find(name);
  // Null counts as absent for an optional member. For a required one it is handed on, so the
  // caller's type check refuses it with a message about the type, not "is missing".
  if (it == object_.end() || (!required && it->is_null())) {
    if (required) fail(name, "is missing");
    return nullptr;
  }
  return &*it;
}

bool MemberReader::has(const char* name) const {
  const auto it = object_.find(name);
  return it != object_.end() && !it->is_null();
}

std::string MemberReader::text(const char* name, std::size_t max_length) {
  const auto* value = member(name, true);
  if (!value) return {};
  if (!value->is_string()) {
    fail(name, "must be a text");
    return {};
  }
  const auto& text = value->get_ref<const std::string&>();
  // The length is counted in bytes, so a letter that takes two bytes in UTF-8 counts twice.
  if (text.empty() || text.size() > max_length) {
    fail(name, "must be a text of 1 to " + std::to_string(max_length) + " bytes");
    return {};
  }
  if (std::any_of(text.begin(), text.end(), [](char c) {
        // Without the cast, a signed char would make the bytes of non-ASCII UTF-8 letters
        // negative, and so below 0x20. As it is they pass, while tabs and line breaks are refused.
        const auto byte = static_cast<unsigned char>(c);
        return byte < 0x20 || byte == 0x7f;
      })) {
    fail(name, "must not contain control characters");
    return {};
  }
  return text;
}

std::string MemberReader::one_of(const char* name, std::span<const std::string_view> known) {
  std::string value = text(name, 64);
  // If ok() is already false, the value is returned without a look at the list, so the result
  // counts only while ok() holds.
  if (!ok() || std::find(known.begin(), known.end(), value) != known.end()) return value;
  std::string list;
  for (const auto& item : known) list += (list.empty() ? "\"" : ", \"") + std::string(item) + "\"";
  fail(name, "must be one of " + list);
  return {};
}

std::optional<std::string> MemberReader::optional_one_of(const char* name,
                                                        std::span<const std::string_view> known) {
  // Tells absent or null from present; a present value then goes through the same checks as a
  // required one.
  if (!member(name, false)) return std::nullopt;
  return one_of(name, known);
}

std::optional<std::string> MemberReader::optional_text(const char* name, std::size_t max_length) {
  if (!member(name, false)) return std::nullopt;
  return text(name, max_length);
}

std::int64_t MemberReader::count(const char* name) {
  const auto* value = member(name, true);
  if (!value) return 0;
  // A number that fits returns from inside its branch; one that does not falls through to the
  // range message at the end. So 5, 5.0 and 1e3 are accepted, 5.5 and -1 get the range message,
  // and "5" in quotes gets the one about whole numbers.
  if (value->is_number_unsigned()) {
    const auto number = value->get<std::uint64_t>();
    if (number <= static_cast<std::uint64_t>(INT32_MAX)) return static_cast<std::int64_t>(number);
  } else if (value->is_number_float()) {
    const double number = value->get<double>();
    if (number >= 0 && number <= INT32_MAX && std::floor(number) == number) {
      return static_cast<std::int64_t>(number);
    }
  } else if (!value->is_number_integer()) {
    fail(name, "must be a whole number");
    return 0;
  }
  fail(name, "must be a whole number from 0 to 2147483647");
  return 0;
}

std::optional<bool> MemberReader::optional_boolean(const char* name) {
  const auto* value = member(name, false);
  if (!value) return std::nullopt;
  if (!value->is_boolean()) {
    fail(name, "must be true or false");
    return std::nullopt;
  }
  return value->get<bool>();
}

std::optional<double> MemberReader::optional_number(const char* name) {
  const auto* value = member(name, false);
  if (!value) return std::nullopt;
  if (!value->is_number()) {
    fail(name, "must be a number");
    return std::nullopt;
  }
  return value->get<double>();
}

std::string MemberReader::object_text(const char* name, const char* fallback) {
  const auto* value = member(name, false);
  if (!value) return fallback;
  if (!value->is_object()) {
    fail(name, "must be an object");
    return fallback;
  }
  // Written anew from the parsed value, so the spacing of the request is not kept.
  return value->dump();
}

std::string MemberReader::device_id(const char* name) {
  // Looked up without member(), so that a missing, null, mistyped or malformed id gets the same
  // message and its own error code.
  const auto it = object_.find(name);
  const Json* value = it == object_.end() ? nullptr : &*it;
  if (!value || !value->is_string() || !is_device_id(value->get_ref<const std::string&>())) {
    // Keeps the rule of fail(), which cannot be used here because it sets another code.
    if (problem_.empty()) {
      problem_ = std::string(name) + " must be \"vs_\" followed by 14 to 24 letters, digits or _";
      code_ = "invalid_device_id";
    }
    return {};
  }
  return value->get<std::string>();
}

StringResponse MemberReader::refusal() const {
  return error_reply(http::status::bad_request, code_, problem_);
}

}  // namespace vessamo::api
