#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "api/json/json_reply.hpp"

namespace vessamo::api {

// The JSON object of a POST body, or the answer that refuses it: 415 when the body is
// not declared as JSON, 400 when it is not a JSON object.
struct ParsedBody {
  Json object;
  std::optional<StringResponse> refusal;
};
ParsedBody parse_json_object(const Request& request);

// Reads members of one object and remembers the first problem, so that a handler reads
// everything and then answers 400 once with a message naming the member.
class MemberReader {
 public:
  explicit MemberReader(const Json& object) : object_(object) {}

  bool has(const char* name) const;
  std::string text(const char* name, std::size_t max_length);
  std::optional<std::string> optional_text(const char* name, std::size_t max_length);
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
