#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>

#include "api/http/http.hpp"

namespace vessamo::api {

// Members keep the order they are written in, so answers and exports read naturally.
using Json = nlohmann::ordered_json;

// A JSON answer, compact, UTF-8.
StringResponse json_reply(http::status status, const Json& body);
// The same for a body written already as JSON text.
StringResponse json_text_reply(http::status status, std::string body);

// {"error": {"code": ..., "message": ...}}
StringResponse error_reply(http::status status, const std::string& code,
                           const std::string& message);

// 429 with Retry-After: the caller has used up a quota for now.
StringResponse quota_reply(const std::string& message, std::int64_t retry_after_seconds);

}  // namespace vessamo::api
