#pragma once
// The Linux desktop shell: GTK 3 and WebKitGTK. One main window whose web view
// shows the embedded content under the private origin, the host bridge, the tray
// icon and the services the interface reaches through the bridge.

#include <memory>
#include <string>
#include <vector>

#include "lib/startup/startup.hpp"

namespace vessamo::linux_host {

class GtkShellBuilder final : public ShellBuilder {
 public:
  void add_autostart_service(std::vector<std::string> launcher_args,
                             std::string entry_name) override;
  void add_notification_service(std::string document_start_script) override;
  void set_setup_step(SetupStep setup) override;
  void set_command_registration(CommandRegistration registration) override;
  std::unique_ptr<Shell> build(AppContext context) override;

 private:
  bool autostart_ = false;
  std::string autostart_entry_name_;
  bool notifications_ = false;
  std::string notification_script_;
  SetupStep setup_;
  CommandRegistration commands_;
};

// The environment variable that lets WebKitWebDriver drive the main view. Only the
// host's end-to-end tests set it; without it automation stays off.
inline constexpr const char* kAutomationVariable = "VESSAMO_TEST_AUTOMATION";

}  // namespace vessamo::linux_host
