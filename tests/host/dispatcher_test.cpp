/*
 * Sends the dispatcher the JSON messages a page would send and compares the answers as exact text.
 * A message names its origin, command and arguments, and the view's own address is passed beside
 * it; the tests cover refusal by origin, by permission set and by malformed input before looking
 * at what the commands do. The fixture combines a real XdgAutostart in a temporary folder with
 * doubles for sensing, notifications and quiet signals. Tests change those doubles after
 * registration to steer the next answer.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>

#include "lib/bridge/dispatcher.hpp"
#include "lib/bridge/host_commands.hpp"
#include "lib/bridge/permission_set.hpp"
#include "platform/linux/xdg_autostart.hpp"
#include "test_doubles.hpp"

namespace vessamo {
namespace {

using testing_support::FixedQuietSignals;
using testing_support::FixedSensingProbe;
using testing_support::RecordingNotifier;

class DispatcherTest : public ::testing::Test {
 protected:
  void SetUp() override {
    config_home_ = std::filesystem::temp_directory_path() /
                   ("vessamo-dispatch-" + std::to_string(::getpid()) + "-" +
                    ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(config_home_);
    autostart_ = std::make_unique<linux_host::XdgAutostart>("", "/opt/vessamo/bin/vessamo",
                                                            config_home_.string());
    probe_.idle = 1500;
    // zoom counts as a meeting, so by default a notification is held in this fixture. Tests that
    // expect one to be shown must change or reset the app, or send quietWhenBusy as false.
    probe_.app = ForegroundApp{"/usr/bin/zoom", 12};
    // The services are handed over as pointers to fixture members, so later changes to probe_ or
    // quiet_ reach the registered commands.
    register_host_commands(dispatcher_, {autostart_.get(), &notifier_, &probe_, nullptr, &quiet_});
  }
  void TearDown() override { std::filesystem::remove_all(config_home_); }

  CommandResult send(const std::string& command, const std::string& args = "{}",
                     const std::string& origin = "vessamo://localhost") {
    // The arguments are parsed here, so broken JSON would throw in the test itself. Malformed
    // messages therefore go straight to handle_message.
    nlohmann::json message = {{"origin", origin}, {"command", command},
                              {"args", nlohmann::json::parse(args)}};
    // The second argument is the address of the page in the view, checked separately from the
    // origin the message claims.
    return dispatcher_.handle_message(message.dump(), "vessamo://localhost/");
  }

  std::filesystem::path config_home_;
  std::unique_ptr<linux_host::XdgAutostart> autostart_;
  FixedSensingProbe probe_;
  RecordingNotifier notifier_;
  FixedQuietSignals quiet_;
  // Declared last and so destroyed first, while the services its commands point to still exist.
  Dispatcher dispatcher_{"vessamo://localhost"};
};

TEST_F(DispatcherTest, PermittedCommandsAnswer) {
  struct Case {
    const char* command;
    const char* args;
    const char* answer;
  };
  // The rows share one fixture and run in order: the autostart answers go from false to true and
  // back to false only because enable and disable stand between them.
  const Case cases[] = {
      {"plugin:notification|is_permission_granted", "{}", "true"},
      {"plugin:notification|request_permission", "{}", "\"granted\""},
      {"plugin:notification|notify",
       R"({"options":{"title":"建议站起来活动","body":"已连续工作 60 分钟","quietWhenBusy":false}})",
       R"({"shown":true})"},
      {"plugin:autostart|is_enabled", "{}", "false"},
      {"plugin:autostart|enable", "{}", "null"},
      {"plugin:autostart|is_enabled", "{}", "true"},
      {"plugin:autostart|disable", "{}", "null"},
      {"plugin:autostart|is_enabled", "{}", "false"},
  };
  for (const auto& c : cases) {
    const CommandResult result = send(c.command, c.args);
    EXPECT_TRUE(result.ok) << c.command << ": " << result.payload;
    EXPECT_EQ(result.payload, c.answer) << c.command;
  }
  // Exactly one entry shows that the two permission commands did not reach the notifier.
  ASSERT_EQ(notifier_.shown.size(), 1u);
  EXPECT_EQ(notifier_.shown[0].first, "建议站起来活动");
  EXPECT_EQ(notifier_.shown[0].second, "已连续工作 60 分钟");
}

// The comparison is on text, so the order of members matters as well as their values. The path
// /usr/bin/zoom is reduced to the name zoom, which gives the category meeting; of the title only
// its length, 12, appears.
TEST_F(DispatcherTest, SnapshotAnswersItsMembersInOrder) {
  const CommandResult result = send("get_native_sensing_snapshot");
  ASSERT_TRUE(result.ok) << result.payload;
  EXPECT_EQ(result.payload,
            R"({"adapter":"desktop","os":"linux","arch":"x86_64","idleMs":1500,)"
            R"("activeWindow":{"appName":"zoom","category":"meeting","titleLength":12},"processId":4242})");
}

// Names must match exactly: a trailing space, a capital first letter, an empty name or a bare
// "plugin:autostart|" is refused like a command that is foreign to the bridge.
TEST_F(DispatcherTest, RefusesEverythingOutsideThePermissionSet) {
  for (const char* command :
       {"plugin:fs|read_file", "plugin:fs|write_file", "plugin:shell|execute", "plugin:autostart|enable ",
        "Get_native_sensing_snapshot", "", "plugin:window|close", "plugin:autostart|"}) {
    const CommandResult result = send(command);
    EXPECT_FALSE(result.ok) << command;
    EXPECT_NE(result.payload.find("is not allowed"), std::string::npos) << result.payload;
  }
  EXPECT_TRUE(notifier_.shown.empty());
}

// This name passes the permission set but has no registered handler, and its message differs from
// the "is not allowed" of a refused name.
TEST_F(DispatcherTest, PermittedButUnservedCommandsFailClearly) {
  const CommandResult result = send("plugin:notification|get_active");
  EXPECT_FALSE(result.ok);
  EXPECT_EQ(result.payload, "command `plugin:notification|get_active` is not available in this host");
}

TEST_F(DispatcherTest, RefusesForeignOrigins) {
  for (const char* origin : {"https://example.com", "null", "vessamo://localhost.evil", "", "file://"}) {
    const CommandResult result = send("plugin:autostart|enable", "{}", origin);
    EXPECT_FALSE(result.ok) << origin;
    EXPECT_NE(result.payload.find("may not use the host bridge"), std::string::npos);
  }
  // A page of another origin in the view is refused whatever its message claims.
  const CommandResult from_view = dispatcher_.handle_message(
      R"({"origin":"vessamo://localhost","command":"plugin:autostart|enable","args":{}})",
      "https://example.com/page");
  EXPECT_FALSE(from_view.ok);
  // No entry on disk proves that enable did not run for any of the refused messages, rather than
  // running and then reporting failure.
  EXPECT_FALSE(std::filesystem::exists(autostart_->entry_path()));
}

TEST_F(DispatcherTest, RejectsMalformedMessagesAndArguments) {
  // In order: no text, null, an array, cut-off JSON, no origin, a command that is a number, and
  // arguments that are an array. Each must come back as a failed result, not as an exception.
  for (const char* message : {"", "null", "[]", "{", R"({"command":"plugin:autostart|enable"})",
                              R"({"origin":"vessamo://localhost","command":7})",
                              R"({"origin":"vessamo://localhost","command":"plugin:autostart|enable","args":[1]})"}) {
    EXPECT_FALSE(dispatcher_.handle_message(message, "vessamo://localhost/").ok) << message;
  }
  for (const char* args : {R"({})", R"({"options":"x"})", R"({"options":{}})", R"({"options":{"title":3}})",
                           R"({"options":{"title":"t","body":{}}})",
                           R"({"options":{"title":"t","quietWhenBusy":"no"}})",
                           R"({"options":{"title":"t","quietWhenBusy":0}})"}) {
    const CommandResult result = send("plugin:notification|notify", args);
    EXPECT_FALSE(result.ok) << args;
  }
  // A missing body is an empty one.
  probe_.app.reset();
  // Without the reset above, the fixture's zoom would hold this notification. The single entry
  // checked next also shows that the refused calls before it displayed nothing.
  EXPECT_TRUE(send("plugin:notification|notify", R"({"options":{"title":"t"}})").ok);
  ASSERT_EQ(notifier_.shown.size(), 1u);
  EXPECT_EQ(notifier_.shown[0].second, "");
}

TEST_F(DispatcherTest, NotifyHoldsWhileBusyAndSaysWhy) {
  struct Case {
    const char* app;
    bool full_screen;
    bool dnd;
    const char* setting;  // the options member, if any
    const char* answer;
  };
  // When several reasons apply, the answer names the first of meeting, full screen and do not
  // disturb: zoom with both signals set gives "meeting", gedit with both gives "full_screen". A
  // missing or null setting means the check is on; only false turns it off.
  const Case cases[] = {
      {"/usr/bin/gedit", false, false, "", R"({"shown":true})"},
      {"/opt/zoom/ZoomLauncher", false, false, "", R"({"shown":false,"held":"meeting"})"},
      {"/usr/bin/gedit", true, false, "", R"({"shown":false,"held":"full_screen"})"},
      {"/usr/bin/gedit", false, true, "", R"({"shown":false,"held":"do_not_disturb"})"},
      {"/opt/zoom/zoom", true, true, R"(,"quietWhenBusy":true)", R"({"shown":false,"held":"meeting"})"},
      {"/usr/bin/gedit", true, true, R"(,"quietWhenBusy":null)", R"({"shown":false,"held":"full_screen"})"},
      {"/opt/zoom/zoom", true, true, R"(,"quietWhenBusy":false)", R"({"shown":true})"},
  };
  std::size_t expected_shown = 0;
  for (const auto& c : cases) {
    probe_.app = ForegroundApp{c.app, 4};
    quiet_.full_screen = c.full_screen;
    quiet_.dnd = c.dnd;
    const std::string args = std::string(R"({"options":{"title":"t","body":"b")") + c.setting + "}}";
    const CommandResult result = send("plugin:notification|notify", args);
    // A held notification is still a successful command; the payload tells the page that it was
    // not shown.
    ASSERT_TRUE(result.ok) << args << ": " << result.payload;
    EXPECT_EQ(result.payload, c.answer) << args << " with " << c.app;
    // The notifier keeps its entries across rows, so the expected count is a running total. It
    // rises only for the first and last rows and ends at 2.
    if (std::string(c.answer).find("true") != std::string::npos) ++expected_shown;
    EXPECT_EQ(notifier_.shown.size(), expected_shown) << args << " with " << c.app;
  }
}

// An unknown foreground app does not count as busy.
TEST_F(DispatcherTest, NotifyWithoutAnyForegroundWindowIsShown) {
  probe_.app.reset();
  EXPECT_EQ(send("plugin:notification|notify", R"({"options":{"title":"t"}})").payload, R"({"shown":true})");
  EXPECT_EQ(notifier_.shown.size(), 1u);
}

TEST_F(DispatcherTest, NotifySwitchedOffReadsNothingOfTheDesktop) {
  quiet_.dnd = true;
  EXPECT_EQ(send("plugin:notification|notify", R"({"options":{"title":"t","quietWhenBusy":false}})").payload,
            R"({"shown":true})");
  // Zero reads shows that the signals were not consulted at all, which the answer alone could not
  // tell from reading and ignoring them.
  EXPECT_EQ(quiet_.reads, 0);
}

// The failure to delete a missing entry arrives as a failed result with a readable message; no
// exception passes through the dispatcher.
TEST_F(DispatcherTest, DisableWithoutEntryFails) {
  const CommandResult result = send("plugin:autostart|disable");
  EXPECT_FALSE(result.ok);
  EXPECT_EQ(result.payload, "there is no start-at-log-on entry to remove");
}

TEST(HostCommands, ServicesNotHandedOverLeaveTheirCommandsUnavailable) {
  FixedSensingProbe probe;
  RecordingNotifier notifier;
  // Only is_enabled is asked of this object, so the test writes nothing to the folder.
  linux_host::XdgAutostart autostart("", "/opt/vessamo/bin/vessamo",
                                     (std::filesystem::temp_directory_path() / "vessamo-unused").string());
  struct Case {
    const char* name;
    HostServices services;
    const char* available_command;  // answers; the others are "not available"
  };
  // Members left out of the braces are null pointers, so each row hands over exactly one service.
  const Case cases[] = {
      {"sensing only", {nullptr, nullptr, &probe}, "get_native_sensing_snapshot"},
      {"autostart only", {&autostart, nullptr, nullptr}, "plugin:autostart|is_enabled"},
      {"notifications only", {nullptr, &notifier, nullptr}, "plugin:notification|is_permission_granted"},
  };
  const char* const probes[] = {"get_native_sensing_snapshot", "plugin:autostart|is_enabled",
                                "plugin:notification|is_permission_granted"};
  for (const auto& c : cases) {
    Dispatcher dispatcher("vessamo://localhost");
    register_host_commands(dispatcher, c.services);
    for (const char* command : probes) {
      const CommandResult result = dispatcher.dispatch("vessamo://localhost", command, nlohmann::json::object());
      // Of the three commands only the row's own may succeed. A null service must make its
      // commands fail, not crash.
      EXPECT_EQ(result.ok, std::string_view(command) == c.available_command)
          << c.name << ": " << command;
    }
  }
}

// Asks about names alone, without a dispatcher: remove_active belongs to the notification commands
// and is refused under the autostart prefix in any similar form, such as remove.
TEST(PermissionSet, HoldsTheBridgeCommandsOnly) {
  EXPECT_TRUE(is_permitted("get_native_sensing_snapshot"));
  EXPECT_TRUE(is_permitted("plugin:notification|remove_active"));
  EXPECT_FALSE(is_permitted("plugin:autostart|remove"));
}

}  // namespace
}  // namespace vessamo
