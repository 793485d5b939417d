#pragma once
// The commands the host answers, wired to the platform's services.

#include "lib/dispatcher.h"
#include "lib/platform.h"

namespace vessamo {

// "plugin:autostart|enable", "|disable", "|is_enabled".
void addAutostartCommands(Dispatcher& dispatcher, Autostart& autostart);

// "plugin:notification|notify", "|is_permission_granted", "|request_permission". The
// host grants notifications without asking: the desktop's own settings decide what
// is shown.
void addNotificationCommands(Dispatcher& dispatcher, Notifier& notifier);

// `get_native_sensing_snapshot`, answered synchronously.
void addSensingCommand(Dispatcher& dispatcher, SensingProbe& probe);

}  // namespace vessamo
