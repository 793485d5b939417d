/*
 * Checks which single reason decide_notification_hold gives for holding a notification back, and
 * the text hold_name turns that reason into.
 */
#include <gtest/gtest.h>

#include "lib/bridge/notification_hold.hpp"

namespace vessamo {
namespace {

TEST(NotificationHold, EachReasonAloneAndTogetherWithTheFirstNamed) {
  struct Case {
    bool meeting, full_screen, dnd;
    NotificationHold expected;
  };
  // These are all eight combinations of the three facts. They fix the order of precedence:
  // meeting, then full screen, then do not disturb. With full screen and do not disturb both set,
  // full_screen is named.
  const Case cases[] = {
      {false, false, false, NotificationHold::none},
      {true, false, false, NotificationHold::meeting},
      {false, true, false, NotificationHold::full_screen},
      {false, false, true, NotificationHold::do_not_disturb},
      {true, true, false, NotificationHold::meeting},
      {true, false, true, NotificationHold::meeting},
      {false, true, true, NotificationHold::full_screen},
      {true, true, true, NotificationHold::meeting},
  };
  for (const auto& c : cases) {
    // The facts are filled by position, so the order of the members in QuietFacts matters here.
    const QuietFacts facts{c.meeting, c.full_screen, c.dnd};
    const auto label = ::testing::Message() << "meeting=" << c.meeting << " full_screen=" << c.full_screen
                                            << " dnd=" << c.dnd;
    EXPECT_EQ(decide_notification_hold(facts, true), c.expected) << label;
    // Switched off by the user, nothing holds.
    EXPECT_EQ(decide_notification_hold(facts, false), NotificationHold::none) << label;
  }
}

TEST(NotificationHold, ReasonsAsThePageReadsThem) {
  EXPECT_EQ(hold_name(NotificationHold::meeting), "meeting");
  EXPECT_EQ(hold_name(NotificationHold::full_screen), "full_screen");
  EXPECT_EQ(hold_name(NotificationHold::do_not_disturb), "do_not_disturb");
  // No hold gives an empty string, not a word such as "none".
  EXPECT_EQ(hold_name(NotificationHold::none), "");
}

}  // namespace
}  // namespace vessamo
