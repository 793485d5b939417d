/*
 * Drives the two entry functions of the tray menu, one for tray events and one for menu ids,
 * against a shell that writes down what it is asked as lines of text. The tests compare the
 * complete list of lines, so a missing, extra or reordered call fails them. The window writes into
 * the list of the shell that holds it, which keeps window and shell calls in one sequence. The
 * path on which the exit request fails ends the process and therefore runs as a death test.
 */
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
      return show_works;
    }
    bool focus() override {
      calls_.push_back("focus");
      return true;
    }
    bool show_works = true;

   private:
    // Refers to the shell's list; a copied RecordingShell would have a window still writing to the
    // list of the original.
    std::vector<std::string>& calls_;
  };

  // Declared before window, which takes a reference to it during construction.
  std::vector<std::string> calls;
  RecordingWindow window{calls};
  bool has_window = true;
  bool exit_delivered = true;

  Window* find_window(std::string_view label) override {
    calls.push_back("find " + std::string(label));
    return has_window ? &window : nullptr;
  }
  bool request_exit(int status, std::string& error) override {
    calls.push_back("exit " + std::to_string(status));
    if (!exit_delivered) error = "loop gone";
    return exit_delivered;
  }
  void log_error(std::string_view message) override {
    calls.push_back("log " + std::string(message));
  }
  void log_warning(std::string_view message) override {
    calls.push_back("warn " + std::string(message));
  }
  [[noreturn]] void clean_up_and_exit(int status) override {
    calls.push_back("cleanup");
    // A death test runs in a child process whose memory the parent cannot read, so the calls leave
    // through stderr, where EXPECT_EXIT matches them.
    for (const auto& call : calls) std::fprintf(stderr, "%s\n", call.c_str());
    // The offset tells this exit from a plain exit with the same status: quit passes 0, so the
    // child ends with 7.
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
      {{Kind::click, MouseButton::left, ButtonState::up}, true},
      {{Kind::click, MouseButton::left, ButtonState::down}, false},
      {{Kind::click, MouseButton::right, ButtonState::up}, false},
      {{Kind::click, MouseButton::right, ButtonState::down}, false},
      {{Kind::click, MouseButton::middle, ButtonState::up}, false},
      {{Kind::double_click, MouseButton::left, ButtonState::down}, false},
      {{Kind::enter, MouseButton::left, ButtonState::up}, false},
      {{Kind::move, MouseButton::left, ButtonState::up}, false},
      {{Kind::leave, MouseButton::left, ButtonState::up}, false},
  };
  for (const auto& c : cases) {
    RecordingShell shell;
    on_tray_event(shell, c.event);
    // A case that must not show expects an empty list, so even looking up the window would fail
    // it.
    const std::vector<std::string> expected =
        c.shows ? std::vector<std::string>{"find main", "show", "focus"} : std::vector<std::string>{};
    EXPECT_EQ(shell.calls, expected);
  }
}

TEST(TrayMenu, ShowFocusesEvenWhenShowingFailsAndNothingWithoutWindow) {
  RecordingShell shell;
  shell.window.show_works = false;
  on_menu_event(shell, "show");
  EXPECT_EQ(shell.calls, (std::vector<std::string>{"find main", "show", "focus"}));

  RecordingShell without;
  without.has_window = false;
  on_menu_event(without, "show");
  EXPECT_EQ(without.calls, std::vector<std::string>{"find main"});
}

TEST(TrayMenu, QuitEndsTheLoopWithStatusZeroAndOtherIdsDoNothing) {
  RecordingShell shell;
  on_menu_event(shell, "quit");
  EXPECT_EQ(shell.calls, std::vector<std::string>{"exit 0"});

  // Ids are compared with their case: "Quit" is not "quit", and it falls through like the empty
  // id.
  RecordingShell other;
  on_menu_event(other, "Quit");
  on_menu_event(other, "");
  EXPECT_TRUE(other.calls.empty());
}

// The text set by request_exit has to reach the log line, and the log has to come before the
// clean-up.
TEST(TrayMenuDeathTest, UndeliveredQuitLogsAndCleansUp) {
  EXPECT_EXIT(
      {
        RecordingShell shell;
        shell.exit_delivered = false;
        on_menu_event(shell, "quit");
      },
      ::testing::ExitedWithCode(7), "exit 0\nlog failed to exit: loop gone\ncleanup");
}

}  // namespace
}  // namespace vessamo
