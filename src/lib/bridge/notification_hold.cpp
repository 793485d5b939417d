/*
 * Picks the one reason for holding a notification and gives it the name that the page receives;
 * the caller gathers the facts, so the desktop is not asked here.
 */
#include "lib/bridge/notification_hold.hpp"

namespace vessamo {

NotificationHold decide_notification_hold(const QuietFacts& facts, bool hold_enabled) {
  if (!hold_enabled) return NotificationHold::none;
  if (facts.meeting_in_front) return NotificationHold::meeting;
  if (facts.full_screen_in_front) return NotificationHold::full_screen;
  if (facts.do_not_disturb) return NotificationHold::do_not_disturb;
  return NotificationHold::none;
}

std::string_view hold_name(NotificationHold hold) {
  switch (hold) {
    case NotificationHold::meeting:
      return "meeting";
    case NotificationHold::full_screen:
      return "full_screen";
    case NotificationHold::do_not_disturb:
      return "do_not_disturb";
    // Leaves the switch for the empty text below.
    case NotificationHold::none:
      break;
  }
  return "";
}

}  // namespace vessamo
