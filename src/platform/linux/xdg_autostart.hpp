#pragma once
// Start at log-on through an XDG autostart entry in the user's configuration
// folder ($XDG_CONFIG_HOME/autostart, by default ~/.config/autostart).

#include <filesystem>
#include <string>

#include "lib/platform.hpp"

namespace vessamo::linux_host {

class XdgAutostart final : public Autostart {
 public:
  // `configHome` empty: the user's configuration folder, looked up on each command.
  XdgAutostart(std::string entryName, std::string executablePath, std::string configHome = {});

  void enable() override;
  void disable() override;
  bool isEnabled() override;

  std::filesystem::path entryPath() const;

 private:
  std::string entryName_;
  std::string executablePath_;
  std::string configHome_;
};

// The file the running process was started from (/proc/self/exe).
std::string runningExecutablePath();

}  // namespace vessamo::linux_host
