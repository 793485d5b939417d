#include "lib/startup/display_backend.hpp"

namespace vessamo {

DisplayChoice choose_display_backend(const DisplayEnvironment& environment) {
  DisplayChoice choice;
  const bool wayland = !environment.wayland_display.empty();
  const bool x11 = !environment.x11_display.empty();
  choice.idle_from_session = wayland;
  if (!environment.gdk_backend.empty()) return choice;
  if (x11) {
    // XWayland first; should it refuse the connection, the Wayland window beats none.
    choice.allowed_backends = wayland ? "x11,wayland" : "x11";
  } else if (wayland) {
    choice.allowed_backends = "wayland";
  }
  return choice;
}

}  // namespace vessamo
