#pragma once
// Start at log-on through the current user's Run key of the registry, honouring the
// shell's StartupApproved marker with which the user switches entries off in the
// system's start-up settings.

#include <string>
#include <vector>

#include "lib/platform.hpp"

namespace vessamo::windows_host {

inline constexpr const wchar_t* kRunKey = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";
inline constexpr const wchar_t* kStartupApprovedKey =
    L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\StartupApproved\\Run";

class RegistryAutostart final : public Autostart {
 public:
  // `entry_name` empty: the product name.
  RegistryAutostart(std::string entry_name, std::string executable_path,
                    std::vector<std::string> launcher_args);

  void enable() override;
  void disable() override;
  bool is_enabled() override;

 private:
  std::wstring value_name_;
  std::string executable_path_;
  std::vector<std::string> launcher_args_;
};

// The full path of the running program, in UTF-8.
std::string running_executable_path();

// The system's text for a Win32 error code, in UTF-8 ("error N" when it has none).
std::string system_error_text(unsigned long code);

}  // namespace vessamo::windows_host
