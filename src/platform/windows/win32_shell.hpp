#pragma once
// The Windows desktop shell: one Win32 main window with WebView2 inside, showing the
// embedded content under the private origin, the host bridge through web messages,
// the notification-area icon and the services the interface reaches through the bridge.

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "lib/startup/startup.hpp"
#include "platform/windows/web_engine.hpp"

namespace vessamo::windows_host {

class Win32ShellBuilder final : public ShellBuilder {
 public:
  Win32ShellBuilder();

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

// The fatal stop of a graphical program: the message in a message box (which also
// says what to install when the web view runtime is missing), then the fatal status.
[[noreturn]] void fatal_stop_with_message_box(std::string_view message);

// The text of that box, for the message and the help that follows it.
std::wstring fatal_box_text(std::string_view message);

// Microsoft's download page of the WebView2 runtime, named in the box.
inline constexpr std::wstring_view kWebView2DownloadPage =
    L"https://developer.microsoft.com/microsoft-edge/webview2/";

}  // namespace vessamo::windows_host
