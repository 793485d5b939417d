#pragma once

#include <nlohmann/json.hpp>
#include <string>

#include "api/http/http.hpp"

namespace vessamo::api {

// Members keep the order they are written in, so answers and exports read naturally.
using Json = nlohmann::ordered_json;

// A JSON answer, compact, UTF-8.
StringResponse json_reply(http::status status, const Json& body);

// {"error": {"code": ..., "message": ...}}
StringResponse error_reply(http::status status, const std::string& code,
                           const std::string& message);

}  // namespace vessamo::api
