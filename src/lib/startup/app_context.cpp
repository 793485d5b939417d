/*
 * Validates the embedded content and icons, then assembles the context from them. The path checks
 * run before the Resolver is built, and a failure throws, so no partly filled context reaches the
 * caller.
 */
#include "lib/startup/app_context.hpp"

#include <set>
#include <stdexcept>
#include <string>

namespace vessamo {
namespace {

// Checks the buffer length as well as both sides, so later users can rely on four bytes for each
// pixel: size 32 requires 4096 bytes and size 128 requires 65536.
RgbaImage decode_checked(const ImageDecoder& decode, std::string_view encoded, int size,
                         std::string_view name) {
  RgbaImage image = decode(encoded);
  const auto expected = static_cast<std::size_t>(size) * static_cast<std::size_t>(size) * 4;
  if (image.width != size || image.height != size || image.pixels.size() != expected) {
    throw std::runtime_error("icon " + std::string(name) + " is not " + std::to_string(size) +
                             " x " + std::to_string(size) + " RGBA");
  }
  return image;
}

}  // namespace

AppContext build_app_context(ContentTable content, const IconSources& icons,
                             const ImageDecoder& decode, DebugLog resolver_log) {
  // The Resolver would accept a path without its slash and silently drop a duplicate key, so both
  // are rejected here.
  std::set<std::string_view> seen;
  for (const auto& file : content) {
    if (file.path.empty() || file.path[0] != '/') {
      throw std::runtime_error("embedded path without a leading \"/\": " + std::string(file.path));
    }
    if (!seen.insert(file.path).second) {
      throw std::runtime_error("embedded path twice in the table: " + std::string(file.path));
    }
  }

  AppContext context;
  context.content = content;
  context.resolver = std::make_shared<const Resolver>(content, std::move(resolver_log));
  context.window_icon = decode_checked(decode, icons.png32, kWindowIconSize, "32x32.png");
  // The 32-pixel image is copied, as it serves both as the window icon and as the first of the
  // available sizes.
  context.icon_sizes.push_back(context.window_icon);
  context.icon_sizes.push_back(decode_checked(decode, icons.png128, 128, "128x128.png"));
  return context;
}

}  // namespace vessamo
