// The Win32 backend against the real Win32 API of Wine: the registry start-at-log-on
// entry, the sensing probe with a window of this program in front, and the balloon
// text. Runs in a throwaway Wine prefix (tests/windows/run.sh).
#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

#include "lib/autostart/run_entry.hpp"
#include "lib/sensing/snapshot.hpp"
#include "platform/windows/balloon_notifier.hpp"
#include "platform/windows/registry_autostart.hpp"
#include "platform/windows/shell_quiet_signals.hpp"
#include "platform/windows/win_sensing_probe.hpp"

namespace vessamo::windows_host {
namespace {

// Each check sets up state through direct Win32 calls, or reads it back through them, and compares
// that with what the backend's own objects report. The registry cases share one per-user entry and
// its marker, which the fixture clears before and after each case, so their order does not matter.
// The window cases need a window in front, with its messages pumped on the creating thread, before
// they probe. The remaining cases run tables of inputs through mapping functions and need no
// desktop state.
constexpr const wchar_t* kValueName = L"Vessamo";

// A value of another type fails the REG_SZ filter, so it also reads as "<missing>". RegGetValueW
// guarantees the terminating null that the conversion to a string relies on.
std::wstring read_run_value() {
  wchar_t buffer[2048];
  DWORD size = sizeof(buffer);
  if (RegGetValueW(HKEY_CURRENT_USER, kRunKey, kValueName, RRF_RT_REG_SZ, nullptr, buffer,
                   &size) != ERROR_SUCCESS) {
    return L"<missing>";
  }
  return buffer;
}

std::vector<std::uint8_t> read_marker() {
  std::vector<std::uint8_t> bytes(64);
  DWORD size = static_cast<DWORD>(bytes.size());
  if (RegGetValueW(HKEY_CURRENT_USER, kStartupApprovedKey, kValueName, RRF_RT_REG_BINARY, nullptr,
                   bytes.data(), &size) != ERROR_SUCCESS) {
    return {};
  }
  // The call replaces size, the capacity of 64, with the bytes actually read. A 12-byte marker
  // therefore gives a vector of 12, and whole vectors can be compared.
  bytes.resize(size);
  return bytes;
}

// Returns void because ASSERT_EQ needs that; a failed assertion leaves only this helper, and the
// calling test goes on. RegCreateKeyExW opens the key or creates it, so this works right after
// SetUp has deleted it.
void write_marker(const std::vector<std::uint8_t>& bytes) {
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, kStartupApprovedKey, 0, nullptr, 0, KEY_SET_VALUE,
                            nullptr, &key, nullptr),
            ERROR_SUCCESS);
  ASSERT_EQ(RegSetValueExW(key, kValueName, 0, REG_BINARY, bytes.data(),
                           static_cast<DWORD>(bytes.size())),
            ERROR_SUCCESS);
  RegCloseKey(key);
}

class RegistryAutostartTest : public testing::Test {
 protected:
  void SetUp() override {
    // Each case starts without the entry and without the shell's StartupApproved key,
    // as in a fresh profile.
    RegDeleteKeyValueW(HKEY_CURRENT_USER, kRunKey, kValueName);
    // Removes the whole key, with the markers of every other program, so it must not run in a
    // profile that is in use. The result is ignored because a key that is already absent is the
    // state wanted.
    RegDeleteTreeW(HKEY_CURRENT_USER, kStartupApprovedKey);
  }
  void TearDown() override { SetUp(); }

  // The blank and the Chinese characters in the path exercise the quoting and the conversion from
  // UTF-8.
  RegistryAutostart autostart_{"", R"(Z:\opt\会议 Vessamo\vessamo.exe)", {}};
};

TEST_F(RegistryAutostartTest, EnableReadDisable) {
  EXPECT_FALSE(autostart_.is_enabled());

  autostart_.enable();
  // Without arguments the command still ends in a blank after the closing quote, and the
  // comparison includes it.
  EXPECT_EQ(read_run_value(), L"\"Z:\\opt\\会议 Vessamo\\vessamo.exe\" ");
  const std::vector<std::uint8_t> enabled(kStartupApprovedEnabledMarker.begin(),
                                          kStartupApprovedEnabledMarker.end());
  EXPECT_EQ(read_marker(), enabled);  // the key was created for it
  EXPECT_TRUE(autostart_.is_enabled());
  autostart_.enable();  // again: still one entry, still on
  EXPECT_TRUE(autostart_.is_enabled());

  autostart_.disable();
  EXPECT_EQ(read_run_value(), L"<missing>");
  EXPECT_FALSE(autostart_.is_enabled());
  EXPECT_EQ(read_marker(), enabled);  // disabling leaves the shell's marker alone
}

TEST_F(RegistryAutostartTest, DisablingAMissingEntryIsAnError) {
  // Caught by hand because the message is checked too; FAIL covers the case where nothing is
  // thrown.
  try {
    autostart_.disable();
    FAIL() << "no error";
  } catch (const std::runtime_error& error) {
    EXPECT_STREQ(error.what(), "there is no start-at-log-on entry to remove");
  }
}

TEST_F(RegistryAutostartTest, TheShellsMarkerDecidesWhetherTheEntryIsOn) {
  autostart_.enable();
  // Switched off in the system's start-up settings: 03 and the time of the change.
  write_marker({0x03, 0, 0, 0, 0x10, 0x9e, 0x4b, 0x1c, 0x3f, 0x5a, 0xd9, 0x01});
  EXPECT_FALSE(autostart_.is_enabled());
  // Switching off lives in the marker alone; the command itself stays in place.
  EXPECT_EQ(read_run_value(), L"\"Z:\\opt\\会议 Vessamo\\vessamo.exe\" ");

  autostart_.enable();  // switches it back on
  EXPECT_TRUE(autostart_.is_enabled());

  // Both markers written here start with 03, so the first byte alone does not decide: with a time
  // in the last eight bytes the entry is off, with zeros there it is on.
  write_marker({0x03, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});  // no time stamp: on
  EXPECT_TRUE(autostart_.is_enabled());
  RegDeleteTreeW(HKEY_CURRENT_USER, kStartupApprovedKey);  // no marker at all: on
  EXPECT_TRUE(autostart_.is_enabled());
}

TEST_F(RegistryAutostartTest, AValueThatIsNotTextReadsAsOff) {
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, kRunKey, 0, nullptr, 0, KEY_SET_VALUE, nullptr,
                            &key, nullptr),
            ERROR_SUCCESS);
  const DWORD number = 1;
  RegSetValueExW(key, kValueName, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&number),
                 sizeof(number));
  RegCloseKey(key);
  // SetUp removed the marker, and a text value without a marker reads as on, so the type of the
  // value alone makes this false.
  EXPECT_FALSE(autostart_.is_enabled());
}

TEST_F(RegistryAutostartTest, LauncherArgumentsAndTheRunningProgram) {
  // Writes the same registry value as the fixture's object, so TearDown removes this entry as
  // well.
  RegistryAutostart with_args("", R"(C:\v.exe)", {"--hidden", "--from-log-on"});
  with_args.enable();
  EXPECT_EQ(read_run_value(), L"\"C:\\v.exe\" --hidden --from-log-on");

  // Wine reports the Unix file through its Z: drive.
  const std::string self = running_executable_path();
  // rfind with position 0 can match only at the start, which makes this a prefix test.
  EXPECT_EQ(self.rfind("Z:\\", 0), 0u) << self;
  EXPECT_TRUE(self.ends_with("\\vessamo-windows-backend-tests.exe")) << self;
}

// A window of this process, brought to the front.
class ForegroundWindow {
 public:
  // A second instance finds the class already registered; that failure is ignored, and the window
  // is created from the existing class.
  explicit ForegroundWindow(const wchar_t* title) {
    WNDCLASSW window_class{};
    window_class.lpfnWndProc = DefWindowProcW;
    window_class.hInstance = GetModuleHandleW(nullptr);
    window_class.lpszClassName = L"VessamoSensingTestWindow";
    RegisterClassW(&window_class);
    window_ = CreateWindowExW(0, window_class.lpszClassName, title, WS_OVERLAPPEDWINDOW, 100, 100,
                              400, 300, nullptr, nullptr, window_class.hInstance, nullptr);
    ShowWindow(window_, SW_SHOW);
    // Coming to the front can take time, so this retries for up to 200 × 25 ms, about 5 seconds.
    // It gives up silently, so a test that depends on the front window must check for itself.
    for (int i = 0; i < 200 && GetForegroundWindow() != window_; ++i) {
      SetForegroundWindow(window_);
      pump();
      Sleep(25);
    }
  }
  ~ForegroundWindow() { DestroyWindow(window_); }
  HWND get() const { return window_; }
  // Empties the calling thread's queue without blocking, so it must run on the thread that created
  // the window.
  static void pump() {
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&message);
  }

 private:
  HWND window_ = nullptr;
};

TEST(WinSensingProbe, ThisProgramInFront) {
  ForegroundWindow window(L"会议 Zoom");
  ASSERT_EQ(GetForegroundWindow(), window.get()) << "the window did not come to the front";
  WinSensingProbe probe;
  const NativeSensingSnapshot snapshot = take_snapshot(probe);
  EXPECT_EQ(snapshot.os, "windows");
  EXPECT_EQ(snapshot.arch, "x86_64");
  EXPECT_EQ(snapshot.process_id, GetCurrentProcessId());
  EXPECT_TRUE(snapshot.idle_ms.has_value());
  ASSERT_TRUE(snapshot.active_window.has_value());
  EXPECT_EQ(snapshot.active_window->app_name, "vessamo-windows-backend-tests.exe");
  EXPECT_EQ(snapshot.active_window->category, "other");
  EXPECT_EQ(snapshot.active_window->title_length, 7u);  // two CJK units, a blank, "Zoom"

  struct Case {
    std::wstring title;
    std::uint64_t length;
  };
  // Lengths count UTF-16 units: "a" is one and U+1F600 is a surrogate pair, which makes 3. The 300
  // units show that a long title is not cut.
  const Case cases[] = {{L"", 0}, {std::wstring(300, L'x'), 300}, {L"a\U0001F600", 3}};
  for (const auto& c : cases) {
    SetWindowTextW(window.get(), c.title.c_str());
    const auto app = probe.foreground_app();
    ASSERT_TRUE(app.has_value());
    EXPECT_EQ(app->title_length, c.length);
  }
}

TEST(ShellQuietSignals, TheShellsStatesAsFullScreenOrQuietTime) {
  struct Case {
    QUERY_USER_NOTIFICATION_STATE state;
    bool full_screen, dnd;
  };
  // Busy, Direct3D and presentation states count as full screen, quiet time only as
  // do-not-disturb, and no state sets both.
  const Case cases[] = {
      {QUNS_ACCEPTS_NOTIFICATIONS, false, false}, {QUNS_NOT_PRESENT, false, false},
      {QUNS_BUSY, true, false},                   {QUNS_RUNNING_D3D_FULL_SCREEN, true, false},
      {QUNS_PRESENTATION_MODE, true, false},      {QUNS_QUIET_TIME, false, true},
      {QUNS_APP, false, false},
  };
  for (const auto& c : cases) {
    const ShellQuietState state = quiet_state_of(c.state);
    EXPECT_EQ(state.full_screen, c.full_screen) << static_cast<int>(c.state);
    EXPECT_EQ(state.do_not_disturb, c.dnd) << static_cast<int>(c.state);
  }
}

// The live call: with only this test's ordinary window on the desktop the shell
// reports nothing that holds. (Wine answers the call but never reports another
// state, so the states above are tested through the mapping only.)
TEST(ShellQuietSignals, AnOrdinaryDesktopHoldsNothing) {
  ForegroundWindow window(L"ordinary");
  QUERY_USER_NOTIFICATION_STATE state{};
  const HRESULT answer = SHQueryUserNotificationState(&state);
  ShellQuietSignals signals;
  // The state means something only if the call succeeded; the two signals must be false either
  // way.
  if (SUCCEEDED(answer)) {
    EXPECT_EQ(state, QUNS_ACCEPTS_NOTIFICATIONS);
  }
  EXPECT_FALSE(signals.full_screen_in_front());
  EXPECT_FALSE(signals.do_not_disturb());
  RecordProperty("SHQueryUserNotificationState", SUCCEEDED(answer) ? static_cast<int>(state) : -1);
}

std::string repeat(std::string_view text, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += text;
  return out;
}

TEST(BalloonText, CutToTheFieldsAtACharacterBoundary) {
  struct Case {
    const char* what;
    std::string title, body;
    std::wstring want_title, want_text;
  };
  // The balloon fields hold 64 and 256 units including the terminating null, which leaves 63 and
  // 255 for text.
  const std::wstring long_title(63, L'站');
  const std::wstring long_text(255, L'x');
  // In the pair case, 62 letters and a surrogate pair make 64 units. A cut at 63 would keep half
  // the pair, so the whole pair goes and 62 remain. Without a body, the title moves into the text
  // field and the title field stays empty.
  const Case cases[] = {
      {"fits", "建议站起来活动", "已经坐了 60 分钟", L"建议站起来活动", L"已经坐了 60 分钟"},
      {"too long", repeat("站", 70), std::string(300, 'x'), long_title, long_text},
      {"a pair at the cut", std::string(62, 'a') + "\xF0\x9F\x98\x80", "b",
       std::wstring(62, L'a'), L"b"},
      {"no body", "只有标题", "", L"", L"只有标题"},
  };
  for (const auto& c : cases) {
    const BalloonText text = balloon_text(c.title, c.body);
    EXPECT_EQ(text.title, c.want_title) << c.what;
    EXPECT_EQ(text.text, c.want_text) << c.what;
  }
}

}  // namespace
}  // namespace vessamo::windows_host
