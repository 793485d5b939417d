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
  // Full screen and Do Not Disturb; without it only a meeting in front holds.
  QuietSignals* quiet = nullptr;
};

// Adds the commands of every service present:
// - sensing: `get_native_sensing_snapshot`, answered synchronously;
// - start at log-on: "plugin:autostart|enable", "|disable", "|is_enabled";
// - notifications: "plugin:notification|notify", "|is_permission_granted",
//   "|request_permission". A notification is held, not shown, while a meeting
//   application (the snapshot's classification) or another program's full-screen
//   window is in front or Do Not Disturb is on, unless `options.quietWhenBusy` is
//   false; the answer says which: {"shown":true} or {"shown":false,"held":REASON}.
//   Asking is the user's own act (the page asks only from
//   the user's button), so it is granted without a second prompt, and the desktop's
//   own settings decide what is shown. Where the answer is kept, "is granted" reads
//   the kept answer and a request keeps the grant; otherwise both are plain yes.
void register_host_commands(Dispatcher& dispatcher, const HostServices& services);

}  // namespace vessamo
