/*
 * Checks start-at-log-on for Linux desktops on two levels. The first tests cover the pure text
 * functions: quoting the program path, building the entry and deciding whether an entry counts as
 * enabled. The fixture tests then run XdgAutostart against real files in a temporary configuration
 * folder, where enabling writes the text those functions build and is_enabled reads it back. The
 * last test leaves out the folder argument, so the location comes from the environment.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "lib/autostart/autostart_entry.hpp"
#include "platform/linux/xdg_autostart.hpp"

namespace vessamo {
namespace {

namespace fs = std::filesystem;

std::string read_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void write_text(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

// Two layers of escaping add up. Quoting the argument puts a backslash before $, `, " and the
// backslash itself, then the file's string rules double each of those backslashes. One backslash
// in the path thus becomes two, then four. A percent sign is doubled because a single one starts a
// field code, and a newline becomes a backslash and an n.
TEST(DesktopExecValue, QuotesThePathAsTheDesktopEntryFormatWants) {
  struct Case {
    const char* path;
    const char* value;  // as written in the file
  };
  const Case cases[] = {
      {"/usr/bin/vessamo", R"("/usr/bin/vessamo")"},
      {"/home/a b/Vessamo", R"("/home/a b/Vessamo")"},
      {"/opt/100%/vessamo", R"("/opt/100%%/vessamo")"},
      {"/opt/$HOME/`x`/vessamo", R"("/opt/\\$HOME/\\`x\\`/vessamo")"},
      {"/opt/back\\slash", R"("/opt/back\\\\slash")"},
      {"/opt/say\"hi\"", R"("/opt/say\\"hi\\"")"},
      {"/opt/new\nline", R"("/opt/new\nline")"},
  };
  for (const auto& c : cases) EXPECT_EQ(desktop_exec_value(c.path), c.value) << c.path;
}

TEST(AutostartEntryText, StartsTheProgramWithoutArguments) {
  const std::string text = autostart_entry_text("/opt/Vessamo/vessamo");
  // Searching backwards from position 0 can match only at the start, so this is a prefix test. The
  // newlines around the keys below make each match a whole line.
  EXPECT_EQ(text.rfind("[Desktop Entry]\n", 0), 0u);
  EXPECT_NE(text.find("\nType=Application\n"), std::string::npos);
  EXPECT_NE(text.find("\nName=Vessamo\n"), std::string::npos);
  EXPECT_NE(text.find("\nExec=\"/opt/Vessamo/vessamo\"\n"), std::string::npos);
  EXPECT_NE(text.find("\nX-GNOME-Autostart-enabled=true\n"), std::string::npos);
  EXPECT_EQ(text.find("Hidden"), std::string::npos);
  EXPECT_TRUE(autostart_entry_enabled(text));
}

TEST(AutostartEntryEnabled, ReadsTheDesktopsSwitches) {
  struct Case {
    const char* text;
    bool enabled;
  };
  // Spaces around the equals sign and CRLF line ends must not hide a switch: a value read as
  // "false" plus a carriage return would leave the entry on. Switches count only inside the
  // [Desktop Entry] group, and an entry without Exec is off whatever else it says.
  const Case cases[] = {
      {"[Desktop Entry]\nExec=vessamo\n", true},
      {"[Desktop Entry]\nExec=vessamo\nHidden=true\n", false},
      {"[Desktop Entry]\nExec=vessamo\nHidden = true\n", false},
      {"[Desktop Entry]\nExec=vessamo\nHidden=false\n", true},
      {"[Desktop Entry]\nExec=vessamo\nX-GNOME-Autostart-enabled=false\n", false},
      {"[Desktop Entry]\r\nExec=vessamo\r\nX-GNOME-Autostart-enabled=false\r\n", false},
      {"[Desktop Entry]\nExec=vessamo\nX-GNOME-Autostart-enabled=true\n", true},
      {"[Desktop Entry]\nExec=vessamo\n[Desktop Action x]\nHidden=true\n", true},  // other group
      {"[Desktop Entry]\nExec=vessamo\n# Hidden=true\n", true},
      {"", false},                                 // no entry at all
      {"[Desktop Entry]\nName=Vessamo\n", false},  // starts nothing
  };
  for (const auto& c : cases) EXPECT_EQ(autostart_entry_enabled(c.text), c.enabled) << c.text;
}

class XdgAutostartTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and test name keep parallel runs apart; the removal below clears what an
    // earlier process with the same id may have left.
    home_ = fs::temp_directory_path() / ("vessamo-autostart-" + std::to_string(::getpid()) + "-" +
                                         ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(home_);
  }
  // Restores the owner's access first, since entries cannot be deleted from a folder without write
  // permission. A missing folder is no problem: the chmod result is ignored and remove_all accepts
  // it.
  void TearDown() override {
    ::chmod(home_.c_str(), 0700);
    fs::remove_all(home_);
  }
  fs::path home_;
};

TEST_F(XdgAutostartTest, EnableWritesDisableDeletesIsEnabledReads) {
  linux_host::XdgAutostart autostart("", "/opt/vessamo/bin/vessamo", home_.string());
  const fs::path entry = home_ / "autostart" / "Vessamo.desktop";
  EXPECT_EQ(autostart.entry_path(), entry);

  EXPECT_FALSE(autostart.is_enabled());
  autostart.enable();  // creates the missing folders
  EXPECT_EQ(read_text(entry), autostart_entry_text("/opt/vessamo/bin/vessamo"));
  EXPECT_TRUE(autostart.is_enabled());
  // The finished entry must stand alone, with no temporary file left beside it.
  EXPECT_FALSE(fs::exists(entry.string() + ".tmp"));

  autostart.disable();
  EXPECT_FALSE(fs::exists(entry));
  EXPECT_FALSE(autostart.is_enabled());
  // Disabling twice is an error, not a no-op, so callers must expect the exception.
  EXPECT_THROW(autostart.disable(), std::runtime_error);  // nothing left to delete
}

TEST_F(XdgAutostartTest, EnableSwitchesADesktopDisabledEntryBackOn) {
  linux_host::XdgAutostart autostart("", "/opt/vessamo/bin/vessamo", home_.string());
  // An entry for another program path, switched off by the desktop. Enabling has to replace the
  // whole text: changing the switch alone would keep starting /old/vessamo.
  write_text(autostart.entry_path(),
             "[Desktop "
             "Entry]\nType=Application\nExec=\"/old/vessamo\"\nX-GNOME-Autostart-enabled=false\n");
  EXPECT_FALSE(autostart.is_enabled());
  autostart.enable();
  EXPECT_TRUE(autostart.is_enabled());
  EXPECT_EQ(read_text(autostart.entry_path()).find("/old/"), std::string::npos);
}

TEST_F(XdgAutostartTest, UnreadableOrOddEntriesReadAsOff) {
  linux_host::XdgAutostart autostart("", "/opt/vessamo/bin/vessamo", home_.string());
  fs::create_directories(autostart.entry_path());  // a folder where the file should be
  EXPECT_FALSE(autostart.is_enabled());
  // Reading treats the folder as "off", but writing must report that it cannot put the entry
  // there.
  EXPECT_THROW(autostart.enable(), std::runtime_error);
  // Removes the empty folder so that the next part can write a regular file at the same path.
  fs::remove(autostart.entry_path());

  if (::geteuid() != 0) {  // root reads everything
    autostart.enable();
    ::chmod(autostart.entry_path().c_str(), 0);
    // TearDown can still delete this unreadable file, because deletion depends on the folder's
    // permissions and not on the file's.
    EXPECT_FALSE(autostart.is_enabled());
  }
}

TEST_F(XdgAutostartTest, FailuresToWriteAreErrors) {
  // The configuration folder is a file: nothing can be created below it.
  write_text(home_ / "config", "not a folder");
  linux_host::XdgAutostart autostart("", "/opt/vessamo/bin/vessamo", (home_ / "config").string());
  EXPECT_THROW(autostart.enable(), std::runtime_error);
  EXPECT_FALSE(autostart.is_enabled());
}

// Only computes paths and creates nothing. An absolute XDG_CONFIG_HOME is used as it is; a
// relative one is ignored in favour of .config below HOME.
TEST(XdgAutostart, NamedAfterTheProductAndFollowingXdgConfigHome) {
  const fs::path home = fs::temp_directory_path() / ("vessamo-xdg-" + std::to_string(::getpid()));
  ::setenv("XDG_CONFIG_HOME", home.c_str(), 1);
  linux_host::XdgAutostart autostart("", "/x");
  EXPECT_EQ(autostart.entry_path(), home / "autostart" / "Vessamo.desktop");
  ::setenv("XDG_CONFIG_HOME", "relative/is/ignored", 1);
  ::setenv("HOME", "/home/someone", 1);
  EXPECT_EQ(linux_host::XdgAutostart("", "/x").entry_path(),
            fs::path("/home/someone/.config/autostart/Vessamo.desktop"));
  ::unsetenv("XDG_CONFIG_HOME");
}

}  // namespace
}  // namespace vessamo
