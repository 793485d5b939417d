#pragma once
// Whether a notification asked for at this moment is held back instead of shown:
// a call is in front, another program presents full screen, or the desktop's Do Not
// Disturb is on. A held notification is dropped, not queued: the agent asks again at
// its next prompt.

#include <string_view>

namespace vessamo {

enum class NotificationHold { none, meeting, full_screen, do_not_disturb };

// What the desktop says at the moment of the request.
struct QuietFacts {
  bool meeting_in_front = false;
  bool full_screen_in_front = false;
  bool do_not_disturb = false;
};

// The first reason that holds, in the order of QuietFacts (a call shared full
// screen reads as a call); none whenever the user switched holding off.
NotificationHold decide_notification_hold(const QuietFacts& facts, bool hold_enabled);

// The reason as the page receives it: "meeting", "full_screen", "do_not_disturb";
// empty for none.
std::string_view hold_name(NotificationHold hold);

}  // namespace vessamo
