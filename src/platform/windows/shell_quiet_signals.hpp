#pragma once
// Full screen and quiet time as the Windows shell tells them, through
// SHQueryUserNotificationState: busy, a full-screen Direct3D program or presentation
// mode count as full screen; the shell's quiet time as Do Not Disturb. Windows' own
// focus settings silence the balloons besides.

#include <windows.h>
// shellapi.h needs windows.h first.
#include <shellapi.h>

#include "lib/platform.hpp"

namespace vessamo::windows_host {

struct ShellQuietState {
  bool full_screen = false;
  bool do_not_disturb = false;
};

ShellQuietState quiet_state_of(QUERY_USER_NOTIFICATION_STATE state);

class ShellQuietSignals final : public QuietSignals {
 public:
  bool full_screen_in_front() override;
  bool do_not_disturb() override;
};

}  // namespace vessamo::windows_host
