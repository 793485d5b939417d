// Cost of the reads a notification request makes before it is shown or held: the
// foreground window's category, the active window's full-screen state and Do Not
// Disturb (GNOME's setting, the notification server's pause over the session bus),
// as the bridge command runs them: median and 99th percentile over 2,000 requests.
// Run it in the private session (dunst answers the bus) with another program in front.
#include <gtk/gtk.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "lib/bridge/notification_hold.hpp"
#include "lib/sensing/snapshot.hpp"
#include "platform/linux/desktop_quiet_signals.hpp"
#include "platform/linux/desktop_sensing_probe.hpp"

int main() {
  if (!gtk_init_check(nullptr, nullptr)) {
    std::fprintf(stderr, "host-quiet-bench: no display\n");
    return 1;
  }
  vessamo::linux_host::DesktopSensingProbe probe(gdk_display_get_default(), false);
  vessamo::linux_host::DesktopQuietSignals quiet(gdk_display_get_default());
  constexpr int kCalls = 2000;
  std::vector<double> us;
  us.reserve(kCalls);
  vessamo::NotificationHold hold = vessamo::NotificationHold::none;
  for (int i = 0; i < kCalls; ++i) {
    const auto start = std::chrono::steady_clock::now();
    vessamo::QuietFacts facts;
    if (const auto app = probe.foreground_app()) {
      facts.meeting_in_front =
          vessamo::category_for(vessamo::app_name_from_path(app->executable_path)) == "meeting";
    }
    facts.full_screen_in_front = quiet.full_screen_in_front();
    facts.do_not_disturb = quiet.do_not_disturb();
    hold = vessamo::decide_notification_hold(facts, true);
    us.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
  }
  std::sort(us.begin(), us.end());
  const auto name = vessamo::hold_name(hold);
  std::printf("notification hold: %s\n", name.empty() ? "none" : std::string(name).c_str());
  std::printf("notification hold check: median %.1f us per request, p99 %.1f us, %d requests\n",
              us[us.size() / 2], us[us.size() * 99 / 100], kCalls);
  return 0;
}
