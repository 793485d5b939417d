#pragma once
// Which display backend the toolkit may use, from the session's environment. The
// tray icon and the foreground-application sensing exist only on X11, so a Wayland
// session that also offers XWayland is served through XWayland; a user's explicit
// backend choice always stands.

#include <string>
#include <string_view>

namespace vessamo {

// The environment variables that decide the backend; an unset variable is empty.
struct DisplayEnvironment {
  std::string_view wayland_display;  // WAYLAND_DISPLAY
  std::string_view x11_display;      // DISPLAY
  std::string_view gdk_backend;      // GDK_BACKEND, as the user set it
};

struct DisplayChoice {
  // The toolkit's allowed backends, in the order of trying; empty leaves the
  // toolkit's own order (and with it the user's GDK_BACKEND) in force.
  std::string allowed_backends;
  // Idle time comes from the session over D-Bus: under Wayland the X server (even
  // XWayland) sees only the input given to X windows.
  bool idle_from_session = false;
};

DisplayChoice choose_display_backend(const DisplayEnvironment& environment);

}  // namespace vessamo
