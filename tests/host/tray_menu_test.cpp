#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "lib/tray/tray_menu.hpp"

namespace vessamo {
namespace {

// Records what the tray menu asks of the shell; the GTK tray itself is driven by the
// end-to-end suite.
class RecordingShell final : public ShellControl {
 public:
  class RecordingWindow final : public Window {
   public:
    explicit RecordingWindow(std::vector<std::string>& calls) : calls_(calls) {}
    bool show() override {
      calls_.push_back("show");
      return showWorks;
    }
    bool focus() override {
      calls_.push_back("focus");
      return true;
    }
    bool showWorks = true;

   private:
    std::vector<std::string>& calls_;
  };

  std::vector<std::string> calls;
  RecordingWindow window{calls};
  bool hasWindow = true;
  bool exitDelivered = true;

  Window* findWindow(std::string_view label) override {
    calls.push_back("find " + std::string(label));
    return hasWindow ? &window : nullptr;
  }
  bool requestExit(int status, std::string& error) override {
    calls.push_back("exit " + std::to_string(status));
    if (!exitDelivered) error = "loop gone";
    return exitDelivered;
  }
  void logError(std::string_view message) override { calls.push_back("log " + std::string(message)); }
  [[noreturn]] void cleanUpAndExit(int status) override {
    calls.push_back("cleanup");
    for (const auto& call : calls) std::fprintf(stderr, "%s\n", call.c_str());
    std::exit(status + 7);  // only reached in the death test below
  }
};

TEST(TrayMenu, OnlyTheLeftButtonReleaseShowsTheWindow) {
  using Kind = TrayEvent::Kind;
  struct Case {
    TrayEvent event;
    bool shows;
  };
  const Case cases[] = {
      {{Kind::Click, MouseButton::Left, ButtonState::Up}, true},
      {{Kind::Click, MouseButton::Left, ButtonState::Down}, false},
      {{Kind::Click, MouseButton::Right, ButtonState::Up}, false},
      {{Kind::Click, MouseButton::Right, ButtonState::Down}, false},
      {{Kind::Click, MouseButton::Middle, ButtonState::Up}, false},
      {{Kind::DoubleClick, MouseButton::Left, ButtonState::Down}, false},
      {{Kind::Enter, MouseButton::Left, ButtonState::Up}, false},
      {{Kind::Move, MouseButton::Left, ButtonState::Up}, false},
      {{Kind::Leave, MouseButton::Left, ButtonState::Up}, false},
  };
  for (const auto& c : cases) {
    RecordingShell shell;
    onTrayEvent(shell, c.event);
    const std::vector<std::string> expected =
        c.shows ? std::vector<std::string>{"find main", "show", "focus"} : std::vector<std::string>{};
    EXPECT_EQ(shell.calls, expected);
  }
}

TEST(TrayMenu, ShowFocusesEvenWhenShowingFailsAndNothingWithoutWindow) {
  RecordingShell shell;
  shell.window.showWorks = false;
  onMenuEvent(shell, "show");
  EXPECT_EQ(shell.calls, (std::vector<std::string>{"find main", "show", "focus"}));

  RecordingShell without;
  without.hasWindow = false;
  onMenuEvent(without, "show");
  EXPECT_EQ(without.calls, std::vector<std::string>{"find main"});
}

TEST(TrayMenu, QuitEndsTheLoopWithStatusZeroAndOtherIdsDoNothing) {
  RecordingShell shell;
  onMenuEvent(shell, "quit");
  EXPECT_EQ(shell.calls, std::vector<std::string>{"exit 0"});

  RecordingShell other;
  onMenuEvent(other, "Quit");
  onMenuEvent(other, "");
  EXPECT_TRUE(other.calls.empty());
}

TEST(TrayMenuDeathTest, UndeliveredQuitLogsAndCleansUp) {
  EXPECT_EXIT(
      {
        RecordingShell shell;
        shell.exitDelivered = false;
        onMenuEvent(shell, "quit");
      },
      ::testing::ExitedWithCode(7), "exit 0\nlog failed to exit: loop gone\ncleanup");
}

}  // namespace
}  // namespace vessamo
