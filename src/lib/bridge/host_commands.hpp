#pragma once
// The commands the host answers, wired to the platform's services. Every backend
// registers them through this one function, so what each command answers is
// decided here and nowhere else.

#include "lib/bridge/dispatcher.hpp"
#include "lib/platform.hpp"

namespace vessamo {

// The backend's implementations of the small interfaces, owned by the shell. A null
// service was not asked for at start-up: its commands stay unavailable.
struct HostServices {
  Autostart* autostart = nullptr;
  Notifier* notifier = nullptr;
  SensingProbe* sensing = nullptr;
  // Present where the user's answer is kept (not on Windows).
  NotificationPermissions* notification_permissions = nullptr;
};

// Adds the commands of every service present:
// - sensing: `get_native_sensing_snapshot`, answered synchronously;
// - start at log-on: "plugin:autostart|enable", "|disable", "|is_enabled";
// - notifications: "plugin:notification|notify", "|is_permission_granted",
//   "|request_permission". Asking is the user's own act (the page asks only from
//   the user's button), so it is granted without a second prompt, and the desktop's
//   own settings decide what is shown. Where the answer is kept, "is granted" reads
//   the kept answer and a request keeps the grant; otherwise both are plain yes.
void register_host_commands(Dispatcher& dispatcher, const HostServices& services);

}  // namespace vessamo
