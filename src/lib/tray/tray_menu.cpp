/*
 * Routes tray clicks and menu choices to the shell: a left-button release and the "show" item
 * share show_main_window, while "quit" asks for an exit. Other events and ids are ignored.
 */
#include "lib/tray/tray_menu.hpp"

#include <string>

namespace vessamo {

void show_main_window(ShellControl& shell) {
  Window* window = shell.find_window(kMainWindowLabel);
  if (!window) return;
  // Both requests are made whatever the first one gave.
  (void)window->show();
  (void)window->focus();
}

void on_menu_event(ShellControl& shell, std::string_view item_id) {
  if (item_id == "show") {
    show_main_window(shell);
  } else if (item_id == "quit") {
    std::string error;
    // A refused request is logged before falling back to clean_up_and_exit, with the same status
    // 0.
    if (!shell.request_exit(0, error)) {
      shell.log_error("failed to exit: " + error);
      shell.clean_up_and_exit(0);
    }
  }
}

void on_tray_event(ShellControl& shell, const TrayEvent& event) {
  if (event.kind == TrayEvent::Kind::click && event.button == MouseButton::left &&
      event.state == ButtonState::up) {
    show_main_window(shell);
  }
}

}  // namespace vessamo
