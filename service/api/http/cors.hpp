#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "api/http/http.hpp"

namespace vessamo::api {

// Which other origins may call the API from a browser: the desktop hosts' private
// origins always, others only when configured. Same-origin pages need no permission.
class CorsPolicy {
 public:
  // The Linux host serves its content under a scheme of its own; WebView2 on Windows
  // can only route an http host name.
  static constexpr const char* kDesktopOrigin = "vessamo://localhost";
  static constexpr const char* kWindowsDesktopOrigin = "http://vessamo.localhost";

  explicit CorsPolicy(std::vector<std::string> configured_origins);

  bool allows(const std::string& origin) const;
  // Adds the permission to an answer for `request` when its origin is allowed.
  void decorate(std::string_view origin, StringResponse& response) const;
  // The answer to an OPTIONS preflight under /api/.
  StringResponse preflight(const Request& request) const;

 private:
  std::vector<std::string> origins_;
};

}  // namespace vessamo::api
