/*
 * Supplies compile-time constants: identity strings, the bundle's icon paths and one filled-in
 * window description. AppContext starts from a copy of kMainWindow, and build_app_context checks
 * the smaller icon against kWindowIconSize.
 */
#pragma once
// Application identity and the main window's configuration, fixed at build time.

#include <array>
#include <string_view>

namespace vessamo {

inline constexpr std::string_view kProductName = "Vessamo";
inline constexpr std::string_view kVersion = "0.1.0";
inline constexpr std::string_view kBundleIdentifier = "com.orvane.vessamo";
inline constexpr std::string_view kPackageDescription = "Vessamo desktop companion";
inline constexpr std::string_view kPackageAuthors = "Vessamo";

inline constexpr std::array<std::string_view, 5> kBundleIcons = {
    "icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png", "icons/icon.icns",
    "icons/icon.ico"};

// An aggregate without default values, so a member left out of an initialiser becomes false, zero
// or an empty view. The views own nothing and need text that outlives the configuration, as string
// literals do.
struct WindowConfig {
  std::string_view label;
  std::string_view title;
  std::string_view content_path;  // inside the embedded content
  int width, height;             // inner size, logical pixels
  int min_width, min_height;
  bool resizable, maximizable, minimizable, closable;
  bool visible, focused, decorations, shadow;
  bool fullscreen, maximized, always_on_top, always_on_bottom, on_all_workspaces;
  bool skip_taskbar, transparent, content_protected;
  bool file_drop_enabled, zoom_hotkeys_enabled, incognito;
};

// Designated initialisers must follow the order in which WindowConfig declares its members, so
// reordering them there means reordering them here. The content path has no leading slash, the
// same form as the Resolver's keys.
inline constexpr WindowConfig kMainWindow = {
    .label = "main",
    .title = "Vessamo",
    .content_path = "index.html",
    .width = 1280,
    .height = 820,
    .min_width = 960,
    .min_height = 680,
    .resizable = true,
    .maximizable = true,
    .minimizable = true,
    .closable = true,
    .visible = true,
    .focused = true,
    .decorations = true,
    .shadow = true,
    .fullscreen = false,
    .maximized = false,
    .always_on_top = false,
    .always_on_bottom = false,
    .on_all_workspaces = false,
    .skip_taskbar = false,
    .transparent = false,
    .content_protected = false,
    .file_drop_enabled = true,
    .zoom_hotkeys_enabled = false,
    .incognito = false,
};

// Side length of the default window icon; it is stored as RGBA, 4 bytes a pixel.
inline constexpr int kWindowIconSize = 32;

}  // namespace vessamo
