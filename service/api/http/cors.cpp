/*
 * Decides which browser origins may read the API's answers and writes the matching headers. Both
 * decorate, for ordinary answers, and preflight, for OPTIONS requests, rely on allows, which
 * searches a list fixed at construction.
 */
#include "api/http/cors.hpp"

#include <algorithm>

#include "api/json/json_reply.hpp"

namespace vessamo::api {

CorsPolicy::CorsPolicy(std::vector<std::string> configured_origins)
    : origins_(std::move(configured_origins)) {
  origins_.emplace_back(kDesktopOrigin);
  origins_.emplace_back(kWindowsDesktopOrigin);
}

// The match is exact, so a different port, letter case or a trailing slash fails. An empty origin
// is refused even if the configured list contains one.
bool CorsPolicy::allows(const std::string& origin) const {
  return !origin.empty() && std::find(origins_.begin(), origins_.end(), origin) != origins_.end();
}

void CorsPolicy::decorate(std::string_view origin, StringResponse& response) const {
  // Caches must keep answers for different origins apart.
  response.set(http::field::vary, "Origin");
  // Vary is already set by now, so answers without the permission carry it too.
  if (origin.empty() || !allows(std::string(origin))) return;
  response.set(http::field::access_control_allow_origin, origin);
}

StringResponse CorsPolicy::preflight(const Request& request) const {
  const std::string origin(request[http::field::origin]);
  if (!allows(origin)) {
    auto refused = error_reply(http::status::forbidden, "origin_not_allowed",
                               "this origin may not call the service");
    refused.set(http::field::vary, "Origin");
    return refused;
  }
  StringResponse response{http::status::no_content, request.version()};
  response.set(http::field::access_control_allow_origin, origin);
  response.set(http::field::access_control_allow_methods, "GET, POST");
  response.set(http::field::access_control_allow_headers, "Content-Type");
  response.set(http::field::access_control_max_age, "600");
  // Granted only when the browser asks, as it may before a public page reaches a private address.
  if (!request["Access-Control-Request-Private-Network"].empty()) {
    response.set("Access-Control-Allow-Private-Network", "true");
  }
  response.set(http::field::vary, "Origin");
  response.prepare_payload();
  return response;
}

}  // namespace vessamo::api
