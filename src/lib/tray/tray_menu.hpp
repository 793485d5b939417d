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

enum class MouseButton { Left, Right, Middle };
enum class ButtonState { Up, Down };

struct TrayEvent {
  enum class Kind { Click, DoubleClick, Enter, Move, Leave };
  Kind kind = Kind::Click;
  MouseButton button = MouseButton::Left;
  ButtonState state = ButtonState::Up;
};

inline constexpr std::string_view kMainWindowLabel = "main";

// Shows the main window and gives it the focus. A minimised window stays minimised:
// no restore is requested.
void showMainWindow(ShellControl& shell);

void onMenuEvent(ShellControl& shell, std::string_view itemId);

// Only the release of the left button over the icon does something.
void onTrayEvent(ShellControl& shell, const TrayEvent& event);

}  // namespace vessamo
