#pragma once
// The configuration context: identity, window configuration, permission set,
// embedded content and icons, assembled once at start-up.

#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>
#include <vector>

#include "lib/startup/app_identity.hpp"
#include "lib/content/embedded_file.hpp"
#include "lib/content/resolver.hpp"

namespace vessamo {

struct RgbaImage {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> pixels;  // RGBA, row by row, no padding
};

// Decodes an encoded image (PNG) to RGBA; throws std::runtime_error when it cannot.
using ImageDecoder = std::function<RgbaImage(std::string_view encoded)>;

struct AppContext {
  WindowConfig window = kMainWindow;
  ContentTable content;
  std::shared_ptr<const Resolver> resolver;
  RgbaImage window_icon;              // the default window icon and the tray image, 32 × 32
  std::vector<RgbaImage> icon_sizes;  // every size the window manager may pick from
};

struct IconSources {
  std::string_view png32;   // icons/32x32.png
  std::string_view png128;  // icons/128x128.png
};

// Throws std::runtime_error when the content or the icons are unusable.
AppContext build_app_context(ContentTable content, const IconSources& icons,
                             const ImageDecoder& decode, DebugLog resolver_log);

}  // namespace vessamo
