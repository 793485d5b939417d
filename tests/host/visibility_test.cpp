/*
 * Feeds window facts into WindowVisibility and checks which of them produce a change to tell the
 * page. Minimised, covered and not shown are separate reasons to be hidden; a change is told when
 * the first reason appears or the last one goes. The tests also cover the question asked after a
 * page load and the exact script that carries the news.
 */
#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "lib/window/visibility.hpp"

namespace vessamo {
namespace {

enum class Fact { minimised, restored, covered, uncovered, unmapped, mapped };

std::optional<bool> apply(WindowVisibility& window, Fact fact) {
  switch (fact) {
    case Fact::minimised:
      return window.set_minimised(true);
    case Fact::restored:
      return window.set_minimised(false);
    case Fact::covered:
      return window.set_covered(true);
    case Fact::uncovered:
      return window.set_covered(false);
    case Fact::unmapped:
      return window.set_shown(false);
    case Fact::mapped:
      return window.set_shown(true);
  }
  // Satisfies the return type on the path after the switch, which handles each enumerator of Fact.
  return std::nullopt;
}

TEST(WindowVisibility, TellsEachChangeOnceFromTheToolkitsFacts) {
  struct Case {
    const char* name;
    std::vector<Fact> facts;
    std::vector<std::optional<bool>> told;  // per fact: the change told, or none
  };
  const auto none = std::nullopt;
  // Traced for the window restored while covered: covering tells false, minimising adds a second
  // reason and tells nothing, restoring leaves the cover in place, and uncovering removes the last
  // reason and tells true.
  const Case cases[] = {
      {"minimise and restore", {Fact::minimised, Fact::restored}, {false, true}},
      {"covered and uncovered", {Fact::covered, Fact::uncovered}, {false, true}},
      // A window manager unmaps a minimised window: one change, not two.
      {"minimise unmaps", {Fact::minimised, Fact::unmapped, Fact::mapped, Fact::restored},
       {false, none, none, true}},
      {"restored while still covered stays hidden",
       {Fact::covered, Fact::minimised, Fact::restored, Fact::uncovered}, {false, none, none, true}},
      {"repeated facts say nothing",
       {Fact::uncovered, Fact::restored, Fact::covered, Fact::covered, Fact::uncovered},
       {none, none, false, none, true}},
      {"unmapped alone hides", {Fact::unmapped, Fact::mapped}, {false, true}},
  };
  for (const auto& c : cases) {
    WindowVisibility window;
    EXPECT_TRUE(window.visible()) << c.name;
    for (std::size_t i = 0; i < c.facts.size(); ++i) {
      // An optional holding false (now hidden) is not equal to an empty one (nothing to tell), so
      // the two cannot be confused here.
      EXPECT_EQ(apply(window, c.facts[i]), c.told[i]) << c.name << " at fact " << i;
    }
    EXPECT_TRUE(window.visible()) << c.name;  // every case ends shown again
  }
}

TEST(WindowVisibility, ALoadIsToldOnlyWhileHidden) {
  WindowVisibility window;
  EXPECT_FALSE(window.tell_after_load());
  window.set_covered(true);
  EXPECT_TRUE(window.tell_after_load());
  window.set_covered(false);
  // Uncovering first leaves minimising as the sole reason, which shows that either reason is
  // enough by itself.
  window.set_minimised(true);
  EXPECT_TRUE(window.tell_after_load());
}

TEST(WindowVisibility, ScriptDispatchesTheAgreedEvent) {
  EXPECT_EQ(visibility_event_script(false),
            "window.dispatchEvent(new CustomEvent(\"vessamo-host-visibility\", "
            "{ detail: { visible: false } }));");
  EXPECT_EQ(visibility_event_script(true),
            "window.dispatchEvent(new CustomEvent(\"vessamo-host-visibility\", "
            "{ detail: { visible: true } }));");
}

}  // namespace
}  // namespace vessamo
