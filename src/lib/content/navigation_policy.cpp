/*
 * Sorts a URI into one of three outcomes by testing the private origin first, then two fixed
 * about: documents, then the lower-cased scheme.
 */
#include "lib/content/navigation_policy.hpp"

#include <cctype>
#include <string>

#include "lib/content/resolver.hpp"

namespace vessamo {
namespace {

// Gives an empty string when there is no colon or a character before it cannot belong to a scheme;
// judge_navigation then refuses the URI.
std::string lower_scheme(std::string_view uri) {
  const auto colon = uri.find(':');
  if (colon == std::string_view::npos) return {};
  std::string scheme(uri.substr(0, colon));
  for (char& c : scheme) {
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-' && c != '.') return {};
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  return scheme;
}

}  // namespace

Navigation judge_navigation(std::string_view uri) {
  // Must precede the scheme tests: on Windows the private origin is itself an http URL and would
  // otherwise be opened externally.
  if (private_origin_path(uri)) return Navigation::allow;
  if (uri == "about:blank" || uri == "about:srcdoc") return Navigation::allow;
  const std::string scheme = lower_scheme(uri);
  // Exported files are handed over as blob: or data: downloads of the page itself.
  if (scheme == "blob") {
    // Skips the five characters of "blob:" and judges the URL inside it.
    return private_origin_path(uri.substr(5)) ? Navigation::allow : Navigation::refuse;
  }
  if (scheme == "data") return Navigation::allow;
  if (scheme == "http" || scheme == "https" || scheme == "mailto")
    return Navigation::open_externally;
  return Navigation::refuse;
}

}  // namespace vessamo
