// Cost of one native sensing snapshot through Win32 (idle time, foreground window,
// process, executable path, title length, JSON), as the bridge command runs it:
// median and 99th percentile over 10,000 calls. Under Wine every call that reaches
// wineserver is a round trip to another process, so these figures are Wine's; a
// window of this program stands in front so the whole path runs.
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "lib/sensing/snapshot.hpp"
#include "platform/windows/win_sensing_probe.hpp"

int main() {
  WNDCLASSW window_class{};
  window_class.lpfnWndProc = DefWindowProcW;
  window_class.hInstance = GetModuleHandleW(nullptr);
  window_class.lpszClassName = L"VessamoSnapshotBench";
  RegisterClassW(&window_class);
  HWND window = CreateWindowExW(0, window_class.lpszClassName, L"会议 Zoom", WS_OVERLAPPEDWINDOW,
                                100, 100, 400, 300, nullptr, nullptr, window_class.hInstance, nullptr);
  ShowWindow(window, SW_SHOW);
  for (int i = 0; i < 200 && GetForegroundWindow() != window; ++i) {
    SetForegroundWindow(window);
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&message);
    Sleep(25);
  }

  vessamo::windows_host::WinSensingProbe probe;
  constexpr int kCalls = 10000;
  std::vector<double> us;
  us.reserve(kCalls);
  std::string last;
  for (int i = 0; i < kCalls; ++i) {
    const auto start = std::chrono::steady_clock::now();
    last = vessamo::to_json(vessamo::take_snapshot(probe));
    us.push_back(
        std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
  }
  std::sort(us.begin(), us.end());
  std::printf("snapshot: %s\n", last.c_str());
  std::printf("windows snapshot cost: median %.1f us per call, p99 %.1f us, %d calls\n",
              us[us.size() / 2], us[us.size() * 99 / 100], kCalls);
  DestroyWindow(window);
  return 0;
}
