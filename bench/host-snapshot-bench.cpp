// Cost of one native sensing snapshot on X11 (idle time, foreground window,
// process, executable, title length, JSON), as the bridge command runs it: median
// and 99th percentile over 10,000 calls. Run it with another program in front.
#include <gtk/gtk.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "lib/sensing/snapshot.hpp"
#include "platform/linux/desktop_sensing_probe.hpp"

int main() {
  if (!gtk_init_check(nullptr, nullptr)) {
    std::fprintf(stderr, "host-snapshot-bench: no display\n");
    return 1;
  }
  vessamo::linux_host::DesktopSensingProbe probe(gdk_display_get_default(), false);  // the X11 session of the bench
  constexpr int kCalls = 10000;
  std::vector<double> us;
  us.reserve(kCalls);
  std::string last;
  for (int i = 0; i < kCalls; ++i) {
    const auto start = std::chrono::steady_clock::now();
    last = vessamo::to_json(vessamo::take_snapshot(probe));
    us.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
  }
  std::sort(us.begin(), us.end());
  std::printf("snapshot: %s\n", last.c_str());
  std::printf("snapshot cost: median %.1f us per call, p99 %.1f us, %d calls\n", us[us.size() / 2],
              us[us.size() * 99 / 100], kCalls);
  return 0;
}
