#pragma once
// System idle time and the foreground application through Win32, with exactly the
// nine calls the sensing command is allowed: GetLastInputInfo, GetTickCount64,
// GetForegroundWindow, GetWindowThreadProcessId, OpenProcess,
// QueryFullProcessImageNameW, CloseHandle, GetWindowTextLengthW, GetCurrentProcessId.

#include "lib/platform.hpp"

namespace vessamo::windows_host {

class WinSensingProbe final : public SensingProbe {
 public:
  std::optional<std::uint64_t> idle_milliseconds() override;
  std::optional<ForegroundApp> foreground_app() override;
  std::uint32_t own_process_id() override;
  std::string os_name() override;
  std::string architecture() override;
};

}  // namespace vessamo::windows_host
