/*
 * Checks the pieces of a sensing snapshot one by one, then the whole. Tables of inputs pin how a
 * program path becomes a name, how a name becomes a category and how tick counts become an idle
 * time. The last test feeds a fixed probe through take_snapshot() and to_json(), where the name
 * and category rules meet the null and clamping rules.
 */
#include <gtest/gtest.h>

#include "lib/sensing/snapshot.hpp"
#include "test_doubles.hpp"

namespace vessamo {
namespace {

// Both slash and backslash separate components, whatever the platform. Empty and "." components
// are skipped, so "/usr/bin/code/." gives "code", but a final ".." is no name and gives "unknown"
// instead of the folder before it.
TEST(AppNameFromPath, TakesTheLastComponent) {
  struct Case {
    const char* path;
    const char* name;
  };
  const Case cases[] = {
      {"/usr/lib/firefox-esr/firefox-esr", "firefox-esr"},
      {"/opt/tencent/QQ.EXE", "QQ.EXE"},
      {"C:\\Program Files\\Zoom\\bin\\Zoom.exe", "Zoom.exe"},
      {"/usr/bin/code/", "code"},
      {"/usr/bin/code/.", "code"},
      {"/usr/bin/./code", "code"},
      {"relative/name", "name"},
      {"name", "name"},
      {"/usr/bin/..", "unknown"},
      {"/", "unknown"},
      {"C:\\", "unknown"},
      {"", "unknown"},
      {".", "unknown"},
      {"/tmp/\xE4\xBC\x9A\xE8\xAE\xAE.exe", "\xE4\xBC\x9A\xE8\xAE\xAE.exe"},
  };
  for (const auto& c : cases) EXPECT_EQ(app_name_from_path(c.path), c.name) << c.path;
}

// Keywords match anywhere in the lowered name and the first matching row decides, so moving a row
// changes results. "zoom-vscode-helper" holds both "zoom" and "code" and is a meeting because that
// row comes first.
TEST(CategoryFor, FollowsTheOrderedKeywordTable) {
  struct Case {
    const char* name;
    const char* category;
  };
  const Case cases[] = {
      {"zoom", "meeting"},
      {"Zoom.exe", "meeting"},
      {"ms-teams", "meeting"},
      {"TencentMeeting.exe", "meeting"},
      {"wemeetapp", "meeting"},
      {"DingTalk.exe", "meeting"},
      {"chrome", "browser"},
      {"msedge.exe", "browser"},
      {"firefox-esr", "browser"},
      {"vivaldi-browser", "browser"},
      {"code", "development"},
      {"Cursor.exe", "development"},
      {"phpstorm.sh", "development"},
      {"webstorm64.exe", "development"},
      {"idea64.exe", "development"},
      {"EXCEL.EXE", "office"},
      {"WINWORD.EXE", "office"},
      {"POWERPNT.EXE", "office"},
      {"wps", "office"},
      {"WeChat.exe", "communication"},
      {"Weixin.exe", "communication"},
      {"QQ.EXE", "communication"},
      {"slack", "communication"},
      {"qqbrowser.exe", "browser"},        // an earlier row wins
      {"zoom-vscode-helper", "meeting"},   // rows before keywords
      {"barcode-reader", "development"},   // short keywords match inside longer names
      {"gnome-terminal", "other"},
      {"unknown", "other"},
      {"\xC3\x84XCEL.EXE", "other"},       // only A–Z are lowered: "Ä" stays
      {"ZOOM\xC3\x84", "meeting"},
  };
  for (const auto& c : cases) EXPECT_EQ(category_for(c.name), c.category) << c.name;
}

// The clock has 64 bits and the input count 32, so the difference is taken modulo 2^32: low bits
// 100 minus 0xFFFFFF00 give 100 + 256 = 356. Before the first wrap an input count ahead of the
// clock gives 0, where the modulo alone would report nearly 50 days.
TEST(IdleSinceLastInput, SubtractsTicksAcrossTheWrapOfTheInputCount) {
  constexpr std::uint64_t kWrap = 1ull << 32;
  struct Case {
    const char* what;
    std::uint64_t now;
    std::uint32_t last;
    std::uint64_t idle;
  };
  const Case cases[] = {
      {"input just now", 5000, 5000, 0},
      {"before the first wrap", 90'000, 30'000, 60'000},
      {"the input count ahead before any wrap", 1000, 2000, 0},
      {"input count wrapped with the clock", 3 * kWrap + 700, 200, 500},
      {"input before the last wrap of the clock", 3 * kWrap + 100, 0xFFFFFF00u, 356},
      {"input at tick 0 of the system (Wine before any input)", 123'456, 0, 123'456},
      {"the largest idle the 32-bit count can tell", 2 * kWrap + 10, 11, kWrap - 1},
  };
  for (const auto& c : cases) EXPECT_EQ(idle_since_last_input(c.now, c.last), c.idle) << c.what;
}

TEST(Snapshot, NullMembersAndOrder) {
  testing_support::FixedSensingProbe probe;
  probe.pid = 77;
  EXPECT_EQ(
      to_json(take_snapshot(probe)),
      R"({"adapter":"desktop","os":"linux","arch":"x86_64","idleMs":null,"activeWindow":null,"processId":77})");

  // Zero is a real idle time and must appear as 0, not null. The stray byte sits in a folder name,
  // so it does not reach the reported application name.
  probe.idle = 0;
  probe.app = ForegroundApp{"/opt/\xFFodd/QQ.EXE", 0};
  EXPECT_EQ(
      to_json(take_snapshot(probe)),
      R"({"adapter":"desktop","os":"linux","arch":"x86_64","idleMs":0,)"
      R"("activeWindow":{"appName":"QQ.EXE","category":"communication","titleLength":0},"processId":77})");

  // A name that is not UTF-8 is reported with U+FFFD, and the title length stays
  // within 2^31 - 1.
  probe.app = ForegroundApp{"/opt/bad\xFFname", 1ull << 40};
  const auto snapshot = take_snapshot(probe);
  // The next lines dereference the optional, so the test must stop here if it is empty.
  ASSERT_TRUE(snapshot.active_window);
  EXPECT_EQ(snapshot.active_window->app_name, "bad\xEF\xBF\xBDname");
  EXPECT_EQ(snapshot.active_window->title_length, 0x7FFFFFFFu);
}

}  // namespace
}  // namespace vessamo
