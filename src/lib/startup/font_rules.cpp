/*
 * Builds the text of a fontconfig file and recognises one built earlier. The names from
 * font_rule_families go to font_rules_config, which writes the system include first and one rule
 * per family after it. font_rules_include searches for that same include line, so writer and check
 * share one helper. No state is kept.
 */
#include "lib/startup/font_rules.hpp"

#include <algorithm>
#include <cctype>

namespace vessamo {
namespace {

// Escapes in a single pass, so the ampersand of an inserted entity is not escaped again: "R&D"
// becomes "R&amp;D".
std::string xml_text(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&apos;"; break;
      default: out += c;
    }
  }
  return out;
}

// Compares the whole name regardless of case: "Sans" is generic, "Noto Sans" is not.
bool is_generic(std::string_view family) {
  std::string lower(family);
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  // Fontconfig's and CSS's generic names, which stand for a list of fonts.
  static constexpr std::string_view kGeneric[] = {
      "sans", "sans-serif", "serif", "mono", "monospace", "system-ui", "cursive",
      "fantasy", "emoji", "math", "fangsong", "ui-serif", "ui-rounded"};
  return std::find(std::begin(kGeneric), std::end(kGeneric), lower) != std::end(kGeneric);
}

std::string include_element(std::string_view system_config) {
  return "<include ignore_missing=\"yes\">" + xml_text(system_config) + "</include>\n";
}

}  // namespace

std::vector<std::string> font_rule_families(std::string_view system_ui_family) {
  std::vector<std::string> families(std::begin(kForeignFontFamilies), std::end(kForeignFontFamilies));
  if (!system_ui_family.empty() && !is_generic(system_ui_family) &&
      std::find(families.begin(), families.end(), system_ui_family) == families.end()) {
    families.emplace_back(system_ui_family);
  }
  return families;
}

std::string font_rules_config(std::string_view system_config, const std::vector<std::string>& families) {
  std::string text =
      "<?xml version=\"1.0\"?>\n"
      "<!DOCTYPE fontconfig SYSTEM \"urn:fontconfig:fonts.dtd\">\n"
      "<fontconfig>\n"
      "  " + include_element(system_config);
  for (const auto& family : families) {
    const std::string name = xml_text(family);
    // Coming after the include, the rule sees the list the system's rules have already extended.
    // assign_replace drops that whole list, not just the matched name: Inter, Arial, sans-serif
    // becomes Inter.
    text += "  <match target=\"pattern\">\n"
            "    <test qual=\"first\" name=\"family\"><string>" + name + "</string></test>\n"
            "    <edit name=\"family\" mode=\"assign_replace\" binding=\"strong\"><string>" + name +
            "</string></edit>\n"
            "  </match>\n";
  }
  text += "</fontconfig>\n";
  return text;
}

bool font_rules_include(std::string_view rules, std::string_view system_config) {
  // The leading line break and indent must match what font_rules_config writes, or earlier rules
  // are never recognised.
  return rules.find("\n  " + include_element(system_config)) != std::string_view::npos;
}

}  // namespace vessamo
