#pragma once
// Answers the web view's requests for the private origin from the embedded table.
// Forgiving by design: a path the table does not hold gets the interface document
// with status 200, which is what the interface's own routing relies on.

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "lib/content/embedded_file.hpp"

namespace vessamo {

#ifdef _WIN32
// WebView2 hands the host only requests of schemes it knows; an http origin under
// "localhost" is a secure context, and its requests are answered before any network.
inline constexpr std::string_view kPrivateOrigin = "http://vessamo.localhost";
inline constexpr std::string_view kPrivateOriginRoot = "http://vessamo.localhost/";
#else
// WebKitGTK intercepts only schemes of its own, never http.
inline constexpr std::string_view kPrivateOrigin = "vessamo://localhost";
inline constexpr std::string_view kPrivateOriginRoot = "vessamo://localhost/";
#endif

struct HttpResponse {
  int status = 200;
  std::string mime_type;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
};

using DebugLog = std::function<void(std::string_view)>;

// The part of `url` after the private origin, with query and fragment cut off; none
// when the URL is not of the private origin.
std::optional<std::string_view> private_origin_path(std::string_view url);

// "scheme://host[:port]" of an absolute URL; empty when it has none.
std::string origin_of(std::string_view url);

class Resolver {
 public:
  explicit Resolver(ContentTable table, DebugLog debug_log = {});

  // `requesting_origin` is the origin of the window that made the request; it is
  // echoed in "Access-Control-Allow-Origin".
  HttpResponse resolve(std::string_view url, std::string_view requesting_origin) const;

  // The entry stored under `key` (a path without its leading "/"), or null.
  const EmbeddedFile* find(std::string_view key) const;

 private:
  std::unordered_map<std::string_view, const EmbeddedFile*> by_key_;
  DebugLog debug_log_;
};

}  // namespace vessamo
