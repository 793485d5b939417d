// Test harness (never shipped): small Win32 programs around the backend's sensing
// probe, tray and balloons, driven from outside by tests/windows/e2e through Wine's
// X11 windows, xdotool and standard input and output.
//
//   win-test-harness sense [TITLE]   a window TITLE in front; each "snapshot" line on
//                                    standard input prints one snapshot as JSON
//   win-test-harness tray            a main and a cover window and the tray icon with
//                                    its menu, wired to the host's tray handlers
//   win-test-harness balloon T B     the tray, then one balloon with title T, text B
#include <windows.h>
#include <shellapi.h>

#include <cstdio>
#include <iostream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "lib/sensing/snapshot.hpp"
#include "lib/startup/startup.hpp"
#include "lib/text/utf16.hpp"
#include "platform/windows/balloon_notifier.hpp"
#include "platform/windows/notify_icon_tray.hpp"
#include "platform/windows/win_sensing_probe.hpp"

namespace vessamo::windows_host {
namespace {

void say(const std::string& line) {
  std::fputs((line + "\n").c_str(), stdout);
  std::fflush(stdout);
}

std::wstring wide(std::string_view utf8) {
  const std::u16string units = utf16_from_utf8(utf8);
  return std::wstring(units.begin(), units.end());
}

HWND make_window(const std::wstring& title, int x, int y) {
  static bool registered = false;
  const wchar_t* class_name = L"VessamoHarnessWindow";
  if (!registered) {
    WNDCLASSW window_class{};
    window_class.lpfnWndProc = [](HWND window, UINT message, WPARAM wparam,
                                  LPARAM lparam) -> LRESULT {
      if (message == WM_CLOSE) {
        PostQuitMessage(0);
        return 0;
      }
      return DefWindowProcW(window, message, wparam, lparam);
    };
    window_class.hInstance = GetModuleHandleW(nullptr);
    window_class.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
    window_class.lpszClassName = class_name;
    RegisterClassW(&window_class);
    registered = true;
  }
  HWND window = CreateWindowExW(0, class_name, title.c_str(), WS_OVERLAPPEDWINDOW, x, y, 420, 300,
                                nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
  ShowWindow(window, SW_SHOW);
  UpdateWindow(window);
  return window;
}

int message_loop() {
  MSG message;
  while (GetMessageW(&message, nullptr, 0, 0) > 0) {
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  return static_cast<int>(message.wParam);
}

int run_sense(const std::string& title) {
  HWND window = make_window(wide(title), 200, 200);
  SetForegroundWindow(window);
  const DWORD main_thread = GetCurrentThreadId();
  std::thread reader([main_thread] {
    WinSensingProbe probe;
    std::string line;
    say("ready");
    while (std::getline(std::cin, line)) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      if (line == "snapshot") say(to_json(take_snapshot(probe)));
    }
    PostThreadMessageW(main_thread, WM_QUIT, 0, 0);
  });
  const int status = message_loop();
  reader.join();
  return status;
}

// The main window as the tray handlers see it; each request is reported.
class HarnessWindow final : public Window {
 public:
  explicit HarnessWindow(HWND window) : window_(window) {}
  bool show() override {
    say("show");
    ShowWindow(window_, SW_SHOW);
    return true;
  }
  bool focus() override {
    // Wine 8 moves a managed window up the X stacking only on an explicit raise; on
    // Windows SetForegroundWindow alone brings it up.
    BringWindowToTop(window_);
    const BOOL ok = SetForegroundWindow(window_);
    say(GetForegroundWindow() == window_ ? "focus front" : "focus behind");
    return ok != FALSE;
  }

 private:
  HWND window_;
};

class HarnessShell final : public ShellControl {
 public:
  explicit HarnessShell(HWND main) : main_(main) {}
  Window* find_window(std::string_view label) override {
    return label == kMainWindowLabel ? &main_ : nullptr;
  }
  bool request_exit(int status, std::string&) override {
    say("exit " + std::to_string(status));
    PostQuitMessage(status);
    return true;
  }
  void log_error(std::string_view message) override { say("error " + std::string(message)); }
  void log_warning(std::string_view message) override { say("warning " + std::string(message)); }
  [[noreturn]] void clean_up_and_exit(int status) override { ExitProcess(status); }

 private:
  HarnessWindow main_;
};

// A 32 × 32 icon in the product's green, so it can be told apart in the tray.
AppContext harness_context() {
  AppContext context;
  context.window_icon.width = kWindowIconSize;
  context.window_icon.height = kWindowIconSize;
  for (int i = 0; i < kWindowIconSize * kWindowIconSize; ++i) {
    context.window_icon.pixels.insert(context.window_icon.pixels.end(), {0x2f, 0x9e, 0x6b, 0xff});
  }
  return context;
}

int run_tray(const std::string* balloon_title, const std::string* balloon_body) {
  HWND main = make_window(L"Vessamo harness main", 120, 160);
  make_window(L"Vessamo harness cover", 140, 180);
  HarnessShell shell(main);
  NotifyIconTray tray;
  const AppContext context = harness_context();
  setup_tray(shell, tray, context);
  std::unique_ptr<BalloonNotifier> notifier;
  if (balloon_title) {
    notifier = std::make_unique<BalloonNotifier>(tray);
    notifier->show(*balloon_title, *balloon_body);
    say("balloon");
  }
  // Standard input: "shell-restart" makes the shell forget the icon and announces a
  // new shell, as Explorer does when it restarts; the end of input ends the harness.
  const DWORD main_thread = GetCurrentThreadId();
  std::thread reader([main_thread, &tray] {
    std::string line;
    while (std::getline(std::cin, line)) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      if (line == "shell-restart") {
        NOTIFYICONDATAW data{};
        data.cbSize = sizeof(data);
        data.hWnd = tray.owner_window();
        data.uID = NotifyIconTray::kIconId;
        Shell_NotifyIconW(NIM_DELETE, &data);
        say("icon-removed");
        PostMessageW(HWND_BROADCAST, RegisterWindowMessageW(L"TaskbarCreated"), 0, 0);
      }
    }
    PostThreadMessageW(main_thread, WM_QUIT, 0, 0);
  });
  reader.detach();
  say("ready");
  return message_loop();
}

}  // namespace
}  // namespace vessamo::windows_host

int wmain(int argc, wchar_t** argv) {
  // Wide arguments, so titles in Chinese pass through the command line intact.
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) {
    const std::wstring_view arg(argv[i]);
    args.push_back(vessamo::utf8_from_utf16(
        std::u16string_view(reinterpret_cast<const char16_t*>(arg.data()), arg.size())));
  }
  const auto arg = [&args](std::size_t i, const char* otherwise) {
    return i < args.size() ? args[i] : std::string(otherwise);
  };
  const std::string mode = arg(0, "");
  try {
    if (mode == "sense") return vessamo::windows_host::run_sense(arg(1, "会议 Zoom"));
    if (mode == "tray") return vessamo::windows_host::run_tray(nullptr, nullptr);
    if (mode == "balloon") {
      const std::string title = arg(1, "建议站起来活动");
      const std::string body = arg(2, "已经坐了 60 分钟");
      return vessamo::windows_host::run_tray(&title, &body);
    }
  } catch (const std::exception& error) {
    std::fprintf(stderr, "harness: %s\n", error.what());
    return 3;
  }
  std::fprintf(stderr, "usage: win-test-harness sense [TITLE] | tray | balloon [TITLE BODY]\n");
  return 2;
}
