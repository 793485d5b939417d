#include "lib/tray/tray_menu.hpp"

#include <string>

namespace vessamo {

void showMainWindow(ShellControl& shell) {
  Window* window = shell.findWindow(kMainWindowLabel);
  if (!window) return;
  // Both requests are made whatever the first one gave.
  (void)window->show();
  (void)window->focus();
}

void onMenuEvent(ShellControl& shell, std::string_view itemId) {
  if (itemId == "show") {
    showMainWindow(shell);
  } else if (itemId == "quit") {
    std::string error;
    if (!shell.requestExit(0, error)) {
      shell.logError("failed to exit: " + error);
      shell.cleanUpAndExit(0);
    }
  }
}

void onTrayEvent(ShellControl& shell, const TrayEvent& event) {
  if (event.kind == TrayEvent::Kind::Click && event.button == MouseButton::Left &&
      event.state == ButtonState::Up) {
    showMainWindow(shell);
  }
}

}  // namespace vessamo
