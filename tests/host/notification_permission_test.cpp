/*
 * Follows the user's answer about notifications through the places that handle it: the script put
 * into the page, the file that keeps it, and the bridge commands that read and change it. The
 * script checks look only at the generated text. The file checks write and read real files in a
 * scratch folder, and the command test joins a Dispatcher to a store backed by such a file, so an
 * answer given through a command can be read back from disk.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>

#include "lib/bridge/bridge_scripts.hpp"
#include "lib/bridge/dispatcher.hpp"
#include "lib/bridge/host_commands.hpp"
#include "lib/bridge/notification_permission.hpp"
#include "test_doubles.hpp"

namespace vessamo {
namespace {

// Only names the folder; tests create or clear it themselves. The process id and the test name
// keep parallel runs apart. Call it from inside a running test, since there is no current test
// info elsewhere.
std::filesystem::path scratch_folder() {
  return std::filesystem::temp_directory_path() /
         ("vessamo-permission-" + std::to_string(::getpid()) + "-" +
          ::testing::UnitTest::GetInstance()->current_test_info()->name());
}

// Keeps the answer in a real file, as the desktop backend does.
class FileNotificationPermissions final : public NotificationPermissions {
 public:
  explicit FileNotificationPermissions(std::filesystem::path file) : file_(std::move(file)) {}
  // Reads the file on every call and keeps no copy in memory, so what a test sees is what was
  // really written.
  NotificationPermission stored() override { return read_notification_permission(file_); }
  void remember(NotificationPermission permission) override {
    write_notification_permission(file_, permission);
  }

 private:
  std::filesystem::path file_;
};

TEST(NotificationPermission, OnlyWindowsSettlesAFreshDocumentToDenied) {
  // The platform decides the flag, and the flag ends up as a constant in the script's text, which
  // the next checks look for.
  EXPECT_TRUE(settles_permission_at_load(HostOs::windows));
  EXPECT_FALSE(settles_permission_at_load(HostOs::freedesktop));
  EXPECT_NE(notification_script(true).find("const SETTLE_AT_LOAD = true;"), std::string::npos);
  EXPECT_NE(notification_script(false).find("const SETTLE_AT_LOAD = false;"), std::string::npos);
  // The kept answer is written in before each load; where it is settled, it stays "default".
  EXPECT_NE(with_kept_permission(notification_script(false), NotificationPermission::granted)
                .find("const KEPT = \"granted\";"),
            std::string::npos);
  EXPECT_NE(with_kept_permission(notification_script(true), NotificationPermission::granted)
                .find("const KEPT = \"default\";"),
            std::string::npos);
  // Searches for the tail of the placeholder's name, which would still be in the text if the
  // answer had not been filled in.
  EXPECT_EQ(with_kept_permission(notification_script(false), NotificationPermission::denied)
                .find("_PERMISSION__"),
            std::string::npos);
}

TEST(NotificationPermission, FileKeepsEachAnswerAndReadsAnythingElseAsUndecided) {
  const auto folder = scratch_folder();
  // Clears anything left under the same name, so that the first read really finds no file.
  std::filesystem::remove_all(folder);
  const auto file = folder / "data" / "vessamo" / kNotificationPermissionFile;
  EXPECT_EQ(read_notification_permission(file), NotificationPermission::undecided);  // fresh install
  // Undecided comes last, so it has to replace a stored denial; a missing file would read as
  // undecided anyway.
  for (const auto permission : {NotificationPermission::granted, NotificationPermission::denied,
                                NotificationPermission::undecided}) {
    ASSERT_TRUE(write_notification_permission(file, permission));  // makes the folders too
    EXPECT_EQ(read_notification_permission(file), permission) << to_text(permission);
  }
  struct Case {
    const char* text;
    NotificationPermission expected;
  };
  // A line ending after the word is accepted, but the word must match whole and in lower case:
  // "granted-ish" and "GRANTED" both read as undecided.
  const Case cases[] = {{"granted\r\n", NotificationPermission::granted},
                        {"denied", NotificationPermission::denied},
                        {"", NotificationPermission::undecided},
                        {"GRANTED", NotificationPermission::undecided},
                        {"granted-ish", NotificationPermission::undecided},
                        {"\x01\xff", NotificationPermission::undecided}};
  for (const auto& c : cases) {
    // The temporary stream closes at the end of this statement, so the text is on disk before the
    // read.
    std::ofstream(file, std::ios::trunc) << c.text;
    EXPECT_EQ(read_notification_permission(file), c.expected) << c.text;
  }
  // The writes must leave no neighbouring file with this suffix behind.
  EXPECT_FALSE(std::filesystem::exists(file.string() + ".new"));
  std::filesystem::remove_all(folder);
}

TEST(NotificationPermission, UnwritableFolderReportsFailure) {
#ifdef _WIN32
  GTEST_SKIP() << "Windows has no POSIX folder modes";
#else
  if (::geteuid() == 0) GTEST_SKIP() << "root writes anywhere";
#endif
  const auto folder = scratch_folder();
  std::filesystem::create_directories(folder);
  // Without the owner's write permission, the "vessamo" folder cannot be created inside, so the
  // write has to report false.
  std::filesystem::permissions(folder, std::filesystem::perms::owner_read |
                                           std::filesystem::perms::owner_exec);
  EXPECT_FALSE(write_notification_permission(folder / "vessamo" / kNotificationPermissionFile,
                                             NotificationPermission::granted));
  // Write permission comes back before the removal, since entries cannot be deleted from a folder
  // that lacks it.
  std::filesystem::permissions(folder, std::filesystem::perms::owner_all);
  std::filesystem::remove_all(folder);
}

// Runs the two permission commands against one store and checks after each step both the reply and
// what was kept.
TEST(NotificationPermission, CommandsReadAndKeepTheUsersAnswer) {
  const auto folder = scratch_folder();
  std::filesystem::remove_all(folder);
  FileNotificationPermissions kept(folder / kNotificationPermissionFile);
  testing_support::RecordingNotifier notifier;
  Dispatcher dispatcher("vessamo://localhost");
  // The fourth entry is the permission store. The null entries are services these two commands get
  // by without.
  register_host_commands(dispatcher, {nullptr, &notifier, nullptr, &kept});
  // Payloads are JSON text, so a string reply carries its own quotes ("\"granted\"") while true
  // and false stand bare.
  const auto send = [&](const char* command) {
    const CommandResult result =
        dispatcher.dispatch("vessamo://localhost", command, nlohmann::json::object());
    EXPECT_TRUE(result.ok) << command;
    return result.payload;
  };
  // Fresh: not granted, so the page asks; asking is granted and kept.
  EXPECT_EQ(send("plugin:notification|is_permission_granted"), "false");
  EXPECT_EQ(send("plugin:notification|request_permission"), "\"granted\"");
  EXPECT_EQ(kept.stored(), NotificationPermission::granted);
  EXPECT_EQ(send("plugin:notification|is_permission_granted"), "true");
  // A kept denial reads as not granted; asking again (the user's button) grants.
  kept.remember(NotificationPermission::denied);
  EXPECT_EQ(send("plugin:notification|is_permission_granted"), "false");
  EXPECT_EQ(send("plugin:notification|request_permission"), "\"granted\"");
  EXPECT_EQ(kept.stored(), NotificationPermission::granted);
  std::filesystem::remove_all(folder);

  // Where nothing is kept (Windows), both answer yes without asking.
  Dispatcher plain("vessamo://localhost");
  // The store is left out of the braces here, unlike in the registration above.
  register_host_commands(plain, {nullptr, &notifier, nullptr});
  EXPECT_EQ(plain.dispatch("vessamo://localhost", "plugin:notification|is_permission_granted",
                           nlohmann::json::object())
                .payload,
            "true");
}

}  // namespace
}  // namespace vessamo
