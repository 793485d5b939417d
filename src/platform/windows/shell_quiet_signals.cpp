/*
 * Asks the Windows shell for its notification state on each call and sorts the answer into two
 * flags; nothing is cached, so two calls in a row may see different states.
 */
#include "platform/windows/shell_quiet_signals.hpp"

namespace vessamo::windows_host {
namespace {

// A refused query tells nothing, so nothing is held for it.
ShellQuietState current_state() {
  QUERY_USER_NOTIFICATION_STATE state{};
  if (FAILED(SHQueryUserNotificationState(&state))) return {};
  return quiet_state_of(state);
}

}  // namespace

ShellQuietState quiet_state_of(QUERY_USER_NOTIFICATION_STATE state) {
  switch (state) {
    case QUNS_BUSY:
    case QUNS_RUNNING_D3D_FULL_SCREEN:
    case QUNS_PRESENTATION_MODE:
      return {true, false};
    case QUNS_QUIET_TIME:
      return {false, true};
    // States not named above set neither flag.
    default:
      return {};
  }
}

bool ShellQuietSignals::full_screen_in_front() { return current_state().full_screen; }

bool ShellQuietSignals::do_not_disturb() { return current_state().do_not_disturb; }

}  // namespace vessamo::windows_host
