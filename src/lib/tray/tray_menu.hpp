#pragma once
// What the tray icon and its menu do. The platform's tray turns its toolkit's
// events into TrayEvent values and menu activations into item ids.

#include <array>
#include <string_view>

#include "lib/platform.hpp"

namespace vessamo {

struct MenuItem {
  std::string_view id;
  std::string_view text;
};

inline constexpr std::array<MenuItem, 2> kTrayMenu = {{
    {"show", "打开 Vessamo"},
    {"quit", "退出"},
}};

enum class MouseButton { left, right, middle };
enum class ButtonState { up, down };

struct TrayEvent {
  enum class Kind { click, double_click, enter, move, leave };
  Kind kind = Kind::click;
  MouseButton button = MouseButton::left;
  ButtonState state = ButtonState::up;
};

inline constexpr std::string_view kMainWindowLabel = "main";

// Shows the main window and gives it the focus. A minimised window stays minimised:
// no restore is requested.
void show_main_window(ShellControl& shell);

void on_menu_event(ShellControl& shell, std::string_view item_id);

// Only the release of the left button over the icon does something.
void on_tray_event(ShellControl& shell, const TrayEvent& event);

}  // namespace vessamo
