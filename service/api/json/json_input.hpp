#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "api/json/json_reply.hpp"

namespace vessamo::api {

// The JSON object of a POST body, or the answer that refuses it: 415 when the body is
// not declared as JSON, 400 when it is not a JSON object or names a member twice.
struct ParsedBody {
  Json object;
  std::optional<StringResponse> refusal;
};
ParsedBody parse_json_object(const Request& request);

// What the interface sends as a work state and as a reminder intensity.
inline constexpr std::string_view kWorkStates[] = {"active_working", "focused_working", "meeting",
                                                   "away",           "nap_or_rest",     "off_work"};
inline constexpr std::string_view kReminderIntensities[] = {"gentle", "standard", "strict"};
inline constexpr std::string_view kEventTypes[] = {"routine_completed", "routine_snoozed"};

// Reads members of one object and remembers the first problem, so that a handler reads
// everything and then answers 400 once with a message naming the member.
class MemberReader {
 public:
  explicit MemberReader(const Json& object) : object_(object) {}

  bool has(const char* name) const;
  // A text of 1 to `max_length` bytes without control characters (U+0000-U+001F, U+007F):
  // they have no place in these members and break logs and exports that show them.
  std::string text(const char* name, std::size_t max_length);
  std::optional<std::string> optional_text(const char* name, std::size_t max_length);
  // A text that must be one of `known`; the refusal lists them.
  std::string one_of(const char* name, std::span<const std::string_view> known);
  std::optional<std::string> optional_one_of(const char* name,
                                             std::span<const std::string_view> known);
  // A whole number >= 0 (a JSON integer, or a number without fraction).
  std::int64_t count(const char* name);
  std::optional<bool> optional_boolean(const char* name);
  std::optional<double> optional_number(const char* name);
  // The member as compact JSON text; `fallback` when absent.
  std::string object_text(const char* name, const char* fallback);
  // The device id; a wrong form counts as a problem.
  std::string device_id(const char* name);

  bool ok() const { return problem_.empty(); }
  StringResponse refusal() const;

 private:
  const Json* member(const char* name, bool required);
  void fail(const char* name, const std::string& what);

  const Json& object_;
  std::string problem_;
  std::string code_;
};

}  // namespace vessamo::api
