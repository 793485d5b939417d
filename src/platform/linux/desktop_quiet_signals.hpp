#pragma once
// Full screen and Do Not Disturb as a Linux desktop tells them. Full screen: the
// active window's _NET_WM_STATE holds _NET_WM_STATE_FULLSCREEN and its _NET_WM_PID
// is not ours (X11 only). Do Not Disturb: GNOME's show-banners switched off (when
// its schema is installed), dunst's pause, or the notification server's own
// Inhibited property (KDE). Each read goes to the source; D-Bus waits briefly.

#include <gdk/gdk.h>
#include <gio/gio.h>

#include "lib/platform.hpp"

namespace vessamo::linux_host {

class DesktopQuietSignals final : public QuietSignals {
 public:
  explicit DesktopQuietSignals(GdkDisplay* display);
  ~DesktopQuietSignals() override;
  DesktopQuietSignals(const DesktopQuietSignals&) = delete;
  DesktopQuietSignals& operator=(const DesktopQuietSignals&) = delete;

  bool full_screen_in_front() override;
  bool do_not_disturb() override;

 private:
  GdkDisplay* display_ = nullptr;  // null without an X11 display
  GSettings* gnome_notifications_ = nullptr;  // null where the schema is not installed
};

// The notification server's pause or inhibition over the session bus: dunst's
// `paused`, then the freedesktop server's `Inhibited`; false when neither answers.
bool notification_server_paused(GDBusConnection* bus);

}  // namespace vessamo::linux_host
