#pragma once
// System idle time and the foreground application. On X11: the XScreenSaver
// extension and the window manager's _NET_ACTIVE_WINDOW / _NET_WM_PID; elsewhere
// (Wayland) the idle time from what the session offers over D-Bus, and no window.
// Under XWayland the window comes from X11 but the idle time from the session.

#include <gdk/gdk.h>

#include <string>

#include "lib/platform.hpp"

namespace vessamo::linux_host {

struct X11Sensing;

class DesktopSensingProbe final : public SensingProbe {
 public:
  DesktopSensingProbe(GdkDisplay* display, bool idle_from_session);
  ~DesktopSensingProbe() override;

  std::optional<std::uint64_t> idle_milliseconds() override;
  std::optional<ForegroundApp> foreground_app() override;
  std::uint32_t own_process_id() override;
  std::string os_name() override;
  std::string architecture() override;

 private:
  X11Sensing* x11_ = nullptr;  // null without an X11 display
  bool idle_from_session_ = false;
  std::string os_, architecture_;
};

// The executable of a process from /proc; none when it cannot be read.
std::optional<std::string> executable_of_process(unsigned long pid);

// Idle milliseconds from the session bus: GNOME's idle monitor, then the
// freedesktop screen saver interface; none when neither answers.
std::optional<std::uint64_t> idle_from_session_bus();

}  // namespace vessamo::linux_host
