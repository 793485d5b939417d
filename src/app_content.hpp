#pragma once
// The tables generated at build time by tools/embed.

#include <string_view>

#include "lib/content/embedded_file.hpp"

namespace vessamo::app_content {
// Every file of the interface build, keyed by path.
ContentTable files();
}  // namespace vessamo::app_content

namespace vessamo::app_icons {
std::string_view png32();   // icons/32x32.png
std::string_view png128();  // icons/128x128.png
}  // namespace vessamo::app_icons
