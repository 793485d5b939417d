/*
 * Chooses a MIME type from a file's path and decoded bytes, and turns a MIME type into a header
 * value. An "svg" extension wins outright; after it come the markup patterns, then the binary
 * signatures, and the extension table is consulted last. The sniffers return nullopt when nothing
 * matches, which passes control to the next step, while the table lookup ends in text/html, so a
 * type always comes out.
 */
#include "lib/content/content_type.hpp"

#include <array>
#include <cctype>
#include <optional>
#include <utility>

namespace vessamo {
namespace {

bool starts_with(std::string_view s, std::string_view prefix) {
  return s.size() >= prefix.size() && s.substr(0, prefix.size()) == prefix;
}

bool starts_with_no_case(std::string_view s, std::string_view prefix) {
  if (s.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(s[i])) !=
        std::tolower(static_cast<unsigned char>(prefix[i]))) {
      return false;
    }
  }
  return true;
}

// A UTF-8 byte order mark is dropped only at the very start, before the whitespace. The result is
// still a view of the caller's bytes.
std::string_view skip_leading_space(std::string_view s) {
  if (starts_with(s, "\xEF\xBB\xBF")) s.remove_prefix(3);
  while (!s.empty() && (s[0] == ' ' || s[0] == '\t' || s[0] == '\n' || s[0] == '\r' || s[0] == '\f')) {
    s.remove_prefix(1);
  }
  return s;
}

// The HTML and XML patterns of the web's MIME sniffing rules: a tag name must be
// followed by a space or ">" so that "<br" does not match "<bread".
std::optional<std::string> sniff_markup(std::string_view body) {
  static constexpr std::array<std::string_view, 17> kHtmlTags = {
      "<!DOCTYPE HTML", "<HTML", "<HEAD", "<SCRIPT", "<IFRAME", "<H1", "<DIV", "<FONT", "<TABLE",
      "<A",             "<STYLE", "<TITLE", "<B",    "<BODY",   "<BR", "<P", "<!--"};
  const std::string_view s = skip_leading_space(body);
  for (const auto tag : kHtmlTags) {
    // The size check comes before the index, so a body that ends right after the tag is not read
    // past its end. For "<body>" the entry "<B" fails because "o" follows, and the later "<BODY"
    // matches on ">".
    if (starts_with_no_case(s, tag) && s.size() > tag.size() &&
        (s[tag.size()] == ' ' || s[tag.size()] == '>')) {
      return "text/html";
    }
  }
  if (starts_with(s, "<?xml")) return "text/xml";
  return std::nullopt;
}

std::optional<std::string> sniff_binary(std::string_view b) {
  // The explicit length matters for "\0asm": taken as a plain C string it would stop at the zero
  // byte and become an empty signature, which starts_with accepts for every body.
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 8> kSignatures = {{
      {std::string_view("\x89PNG\r\n\x1A\n", 8), "image/png"},
      {std::string_view("\xFF\xD8\xFF", 3), "image/jpeg"},
      {"GIF87a", "image/gif"},
      {"GIF89a", "image/gif"},
      {"wOFF", "font/woff"},
      {"wOF2", "font/woff2"},
      {std::string_view("\0asm", 4), "application/wasm"},
      {"%PDF-", "application/pdf"},
  }};
  for (const auto& [signature, type] : kSignatures) {
    if (starts_with(b, signature)) return std::string(type);
  }
  // A RIFF container names its format at offset 8, after the tag and a four-byte size, so at least
  // 12 bytes are needed.
  if (b.size() >= 12 && starts_with(b, "RIFF") && b.substr(8, 4) == "WEBP") return "image/webp";
  return std::nullopt;
}

std::string by_extension(std::string_view path) {
  const auto dot = path.rfind('.');
  if (dot == std::string_view::npos) return "text/html";
  // Compared in exact case, so "app.JS" falls through to text/html. A dot in a directory name
  // counts too: "v1.2/app" gives "2/app", which also ends as text/html.
  const std::string_view ext = path.substr(dot + 1);
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 17> kTypes = {{
      {"js", "text/javascript"},
      {"mjs", "text/javascript"},
      {"css", "text/css"},
      {"less", "text/css"},
      {"sass", "text/css"},
      {"styl", "text/css"},
      {"html", "text/html"},
      {"svg", "image/svg+xml"},
      {"json", "application/json"},
      {"jsonld", "application/ld+json"},
      {"txt", "text/plain"},
      {"ico", "image/vnd.microsoft.icon"},
      {"csv", "text/csv"},
      {"rtf", "application/rtf"},
      {"mp4", "video/mp4"},
      {"bin", "application/octet-stream"},
      // WebKit compiles a module while it streams in only when it is served as this.
      {"wasm", "application/wasm"},
  }};
  for (const auto& [e, type] : kTypes) {
    if (ext == e) return std::string(type);
  }
  return "text/html";
}

}  // namespace

std::string content_type_for(std::string_view path, std::string_view body) {
  const auto dot = path.rfind('.');
  // Tested before sniffing because an SVG that opens with "<?xml" would otherwise be reported as
  // text/xml.
  if (dot != std::string_view::npos && path.substr(dot + 1) == "svg") return "image/svg+xml";
  if (auto type = sniff_markup(body)) return *type;
  if (auto type = sniff_binary(body)) return *type;
  return by_extension(path);
}

std::string content_type_header(std::string_view mime_type) {
  const bool text = starts_with(mime_type, "text/") || mime_type == "application/json" ||
                    mime_type == "application/ld+json" || mime_type == "image/svg+xml" ||
                    mime_type == "application/rtf";
  std::string header(mime_type);
  if (text) header += "; charset=utf-8";
  return header;
}

}  // namespace vessamo
