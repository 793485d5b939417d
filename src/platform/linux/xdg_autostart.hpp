#pragma once
// Start at log-on through an XDG autostart entry in the user's configuration
// folder ($XDG_CONFIG_HOME/autostart, by default ~/.config/autostart).

#include <filesystem>
#include <string>

#include "lib/platform.hpp"

namespace vessamo::linux_host {

class XdgAutostart final : public Autostart {
 public:
  // `config_home` empty: the user's configuration folder, looked up on each command.
  XdgAutostart(std::string entry_name, std::string executable_path, std::string config_home = {});

  void enable() override;
  void disable() override;
  bool is_enabled() override;

  std::filesystem::path entry_path() const;

 private:
  std::string entry_name_;
  std::string executable_path_;
  std::string config_home_;
};

// The file the running process was started from (/proc/self/exe).
std::string running_executable_path();

}  // namespace vessamo::linux_host
