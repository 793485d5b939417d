#include "lib/content/resolver.hpp"

#include <exception>

#include "lib/content/brotli_decode.hpp"
#include "lib/content/content_type.hpp"
#include "lib/text/utf8.hpp"

namespace vessamo {
namespace {

bool endsWith(std::string_view s, std::string_view suffix) {
  return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

HttpResponse plainError(int status, std::string text, std::string_view requestingOrigin) {
  HttpResponse response;
  response.status = status;
  response.mimeType = "text/plain";
  response.headers.emplace_back("Access-Control-Allow-Origin", std::string(requestingOrigin));
  response.body = std::move(text);
  return response;
}

}  // namespace

std::optional<std::string_view> privateOriginPath(std::string_view url) {
  const auto cut = url.find_first_of("?#");
  if (cut != std::string_view::npos) url = url.substr(0, cut);
  if (url.substr(0, kPrivateOrigin.size()) != kPrivateOrigin) return std::nullopt;
  std::string_view rest = url.substr(kPrivateOrigin.size());
  if (!rest.empty() && rest[0] != '/') return std::nullopt;  // "vessamo://localhost.evil", ":8080"
  return rest;
}

std::string originOf(std::string_view url) {
  const auto scheme = url.find("://");
  if (scheme == std::string_view::npos || scheme == 0) return {};
  const auto end = url.find_first_of("/?#", scheme + 3);
  return std::string(url.substr(0, end));
}

Resolver::Resolver(ContentTable table, DebugLog debugLog) : debugLog_(std::move(debugLog)) {
  for (const auto& file : table) {
    std::string_view key = file.path;
    if (!key.empty() && key[0] == '/') key.remove_prefix(1);
    byKey_.emplace(key, &file);
  }
}

const EmbeddedFile* Resolver::find(std::string_view key) const {
  const auto it = byKey_.find(key);
  return it == byKey_.end() ? nullptr : it->second;
}

HttpResponse Resolver::resolve(std::string_view url, std::string_view requestingOrigin) const {
  const auto rawPath = privateOriginPath(url);
  if (!rawPath) return plainError(404, "not a resource of the private origin", requestingOrigin);

  std::string_view trimmed = *rawPath;
  if (!trimmed.empty() && trimmed.back() == '/') trimmed.remove_suffix(1);
  std::string path = percentDecode(trimmed);
  if (path.empty()) {
    path = "index.html";
  } else if (path[0] == '/') {
    path.erase(0, 1);
  }

  auto fallback = [&](const std::string& next) {
    if (debugLog_) debugLog_("Asset `" + path + "` not found; fallback to " + next);
    return next;
  };
  std::string key = path;
  const EmbeddedFile* file = find(key);
  if (!file) file = find(key = fallback(path + ".html"));
  if (!file) file = find(key = fallback(path + "/index.html"));
  if (!file) file = find(key = fallback("index.html"));
  if (!file) return plainError(500, "asset not found: index.html", requestingOrigin);

  HttpResponse response;
  try {
    response.body = brotliDecode(file->brotli, file->servedSize);
  } catch (const std::exception& error) {
    return plainError(500, std::string("cannot decode ") + key + ": " + error.what(),
                      requestingOrigin);
  }
  if (endsWith(key, ".html")) response.body = utf8Lossy(response.body);
  response.mimeType = contentTypeFor(path, response.body);
  response.headers.emplace_back("Access-Control-Allow-Origin", std::string(requestingOrigin));
  return response;
}

}  // namespace vessamo
