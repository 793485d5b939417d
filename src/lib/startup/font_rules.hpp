#pragma once
// Fontconfig rules for the web process, which make the interface's first paint
// cheaper without changing a glyph.
//
// The interface asks for system fonts of other platforms first ("Inter",
// "-apple-system", "Segoe UI", …). For each one missing here, and for each size
// and weight on screen, WebKit checks whether the font fontconfig offers instead
// is a strong alias of the name, walking the whole substituted family list
// (about a hundred names after the distribution's sans-serif rules) with one
// match per name: over ten thousand matches, about a sixth of a second before the
// first paint. These rules leave each such name alone in its list, so the check
// ends at once. An installed font of that name still matches itself; a missing
// one is passed over for the next family exactly as before, as nothing but the
// name was ever accepted for it. (A user's own strong alias for one of these
// names would no longer count; Debian's own rules have none.)

#include <string>
#include <string_view>
#include <vector>

namespace vessamo {

// The names of the interface's font-family lists that no fontconfig rule aliases:
// other platforms' system and interface fonts, and "Cantarell", which WebKit asks
// for in place of "system-ui" when the desktop's interface font is a generic name.
inline constexpr std::string_view kForeignFontFamilies[] = {
    "Inter",    "ui-sans-serif", "-apple-system",  "BlinkMacSystemFont", "Segoe UI",
    "Cantarell", "ui-monospace", "SFMono-Regular", "Consolas",
};

// The families that get a rule: the foreign ones, and the desktop's interface font
// (WebKit's "system-ui") unless it is a generic name.
std::vector<std::string> font_rule_families(std::string_view system_ui_family);

// A fontconfig file that includes `system_config` (the configuration fontconfig
// would load otherwise) and then, for each family, a rule that leaves a pattern
// whose first family is that name with that name alone.
std::string font_rules_config(std::string_view system_config, const std::vector<std::string>& families);

// Whether `rules` (a file font_rules_config wrote) includes `system_config`: rules
// written by an earlier start for the same configuration serve again as they are.
bool font_rules_include(std::string_view rules, std::string_view system_config);

}  // namespace vessamo
