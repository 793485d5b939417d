/*
 * Turns a request URL into a response by looking up embedded files in a map that the constructor
 * builds once. resolve strips the origin and query, decodes the path, tries a chain of keys ending
 * in index.html, decompresses the entry it finds and labels it with a content type. A foreign URL,
 * a missing index.html and a failed decompression become plain-text error responses that echo the
 * requesting origin just as a successful one does.
 */
#include "lib/content/resolver.hpp"

#include <exception>

#include "lib/content/brotli_decode.hpp"
#include "lib/content/content_type.hpp"
#include "lib/text/utf8.hpp"

namespace vessamo {
namespace {

bool ends_with(std::string_view s, std::string_view suffix) {
  return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

HttpResponse plain_error(int status, std::string text, std::string_view requesting_origin) {
  HttpResponse response;
  response.status = status;
  response.mime_type = "text/plain";
  response.headers.emplace_back("Access-Control-Allow-Origin", std::string(requesting_origin));
  response.body = std::move(text);
  return response;
}

}  // namespace

std::optional<std::string_view> private_origin_path(std::string_view url) {
  const auto cut = url.find_first_of("?#");
  if (cut != std::string_view::npos) url = url.substr(0, cut);
  // substr clamps to the available length, so a URL shorter than the origin simply compares
  // unequal.
  if (url.substr(0, kPrivateOrigin.size()) != kPrivateOrigin) return std::nullopt;
  std::string_view rest = url.substr(kPrivateOrigin.size());
  if (!rest.empty() && rest[0] != '/') return std::nullopt;  // "vessamo://localhost.evil", ":8080"
  return rest;
}

std::string origin_of(std::string_view url) {
  const auto scheme = url.find("://");
  if (scheme == std::string_view::npos || scheme == 0) return {};
  const auto end = url.find_first_of("/?#", scheme + 3);
  return std::string(url.substr(0, end));
}

Resolver::Resolver(ContentTable table, DebugLog debug_log) : debug_log_(std::move(debug_log)) {
  for (const auto& file : table) {
    std::string_view key = file.path;
    if (!key.empty() && key[0] == '/') key.remove_prefix(1);
    // The map holds a view of the path and a pointer to the entry, so both must outlive the
    // resolver. Of two equal keys, such as from "/a" and "a", emplace keeps the first.
    by_key_.emplace(key, &file);
  }
}

const EmbeddedFile* Resolver::find(std::string_view key) const {
  const auto it = by_key_.find(key);
  return it == by_key_.end() ? nullptr : it->second;
}

HttpResponse Resolver::resolve(std::string_view url, std::string_view requesting_origin) const {
  const auto raw_path = private_origin_path(url);
  if (!raw_path) return plain_error(404, "not a resource of the private origin", requesting_origin);

  std::string_view trimmed = *raw_path;
  if (!trimmed.empty() && trimmed.back() == '/') trimmed.remove_suffix(1);
  // Decoding comes after the query is cut off, so an encoded "%3F" stays part of the file name.
  std::string path = percent_decode(trimmed);
  if (path.empty()) {
    path = "index.html";
  } else if (path[0] == '/') {
    path.erase(0, 1);
  }

  auto fallback = [&](const std::string& next) {
    if (debug_log_) debug_log_("Asset `" + path + "` not found; fallback to " + next);
    return next;
  };
  // path keeps the requested name while key moves through the candidates: "/settings/" tries
  // "settings", "settings.html", "settings/index.html" and finally "index.html".
  std::string key = path;
  const EmbeddedFile* file = find(key);
  if (!file) file = find(key = fallback(path + ".html"));
  if (!file) file = find(key = fallback(path + "/index.html"));
  if (!file) file = find(key = fallback("index.html"));
  if (!file) return plain_error(500, "asset not found: index.html", requesting_origin);

  HttpResponse response;
  try {
    response.body = brotli_decode(file->brotli, file->served_size);
  } catch (const std::exception& error) {
    return plain_error(500, std::string("cannot decode ") + key + ": " + error.what(),
                       requesting_origin);
  }
  if (ends_with(key, ".html")) response.body = utf8_lossy(response.body);
  // Needs the decompressed bytes for sniffing, and takes the requested path, not the key that a
  // fallback settled on.
  response.mime_type = content_type_for(path, response.body);
  response.headers.emplace_back("Access-Control-Allow-Origin", std::string(requesting_origin));
  return response;
}

}  // namespace vessamo
