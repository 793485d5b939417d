#include "lib/content/navigation_policy.hpp"

#include <cctype>
#include <string>

#include "lib/content/resolver.hpp"

namespace vessamo {
namespace {

std::string lowerScheme(std::string_view uri) {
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

Navigation judgeNavigation(std::string_view uri) {
  if (privateOriginPath(uri)) return Navigation::Allow;
  if (uri == "about:blank" || uri == "about:srcdoc") return Navigation::Allow;
  const std::string scheme = lowerScheme(uri);
  // Exported files are handed over as blob: or data: downloads of the page itself.
  if (scheme == "blob") {
    return privateOriginPath(uri.substr(5)) ? Navigation::Allow : Navigation::Refuse;
  }
  if (scheme == "data") return Navigation::Allow;
  if (scheme == "http" || scheme == "https" || scheme == "mailto") return Navigation::OpenExternally;
  return Navigation::Refuse;
}

}  // namespace vessamo
