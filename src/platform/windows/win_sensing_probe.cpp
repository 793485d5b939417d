/*
 * Answers each sensing question with fresh Win32 calls and keeps no state between them. A failed
 * step in the idle or foreground lookup gives an empty optional instead of an error.
 */
#include "platform/windows/win_sensing_probe.hpp"

#include <windows.h>

#include <array>

#include "lib/sensing/snapshot.hpp"
#include "lib/text/utf16.hpp"

namespace vessamo::windows_host {
namespace {

// 1024 UTF-16 code units: a longer path makes the query fail, which reads as no app.
constexpr DWORD kImagePathUnits = 1024;

}  // namespace

std::optional<std::uint64_t> WinSensingProbe::idle_milliseconds() {
  LASTINPUTINFO info{};
  info.cbSize = sizeof(info);
  if (!GetLastInputInfo(&info)) return std::nullopt;
  // dwTime is a 32-bit tick that wraps after about 49.7 days, while GetTickCount64 does not, so a
  // plain subtraction would be wrong from then on. The helper gets both raw values.
  return idle_since_last_input(GetTickCount64(), info.dwTime);
}

std::optional<ForegroundApp> WinSensingProbe::foreground_app() {
  HWND window = GetForegroundWindow();
  if (!window) return std::nullopt;
  DWORD process_id = 0;
  GetWindowThreadProcessId(window, &process_id);
  if (process_id == 0) return std::nullopt;
  HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, process_id);
  if (!process) return std::nullopt;
  std::array<wchar_t, kImagePathUnits> path{};
  // Goes in as the buffer's capacity and comes back as the path's length without the terminator,
  // which the view below relies on.
  DWORD length = kImagePathUnits;
  const BOOL found = QueryFullProcessImageNameW(process, 0, path.data(), &length);
  // Closed before anything else is asked, whatever the query gave.
  CloseHandle(process);
  if (!found || length == 0) return std::nullopt;

  static_assert(sizeof(wchar_t) == sizeof(char16_t));
  const std::u16string_view units(reinterpret_cast<const char16_t*>(path.data()), length);
  // Asks for the title's length, not its text; 0 stands for both an empty title and a failed call.
  const int title = GetWindowTextLengthW(window);
  return ForegroundApp{utf8_from_utf16(units),
                       title > 0 ? static_cast<std::uint64_t>(title) : 0};
}

std::uint32_t WinSensingProbe::own_process_id() { return GetCurrentProcessId(); }

std::string WinSensingProbe::os_name() { return "windows"; }

std::string WinSensingProbe::architecture() { return "x86_64"; }

}  // namespace vessamo::windows_host
