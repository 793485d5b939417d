#pragma once
// Host start-up: registers the services, the setup step and the command handler
// with the platform's shell, builds the configuration context on a thread of its
// own with an 8 MiB stack, then builds and runs the shell.

#include <cstddef>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "lib/startup/app_context.hpp"
#include "lib/bridge/dispatcher.hpp"
#include "lib/bridge/host_commands.hpp"
#include "lib/platform.hpp"
#include "lib/tray/tray_menu.hpp"

namespace vessamo {

inline constexpr std::size_t kContextStackSize = 8 * 1024 * 1024;
inline constexpr const char* kContextThreadName = "vessamo-context";
inline constexpr int kFatalExitStatus = 101;

// Builds the tray icon from the items and the image and delivers its events to
// the two callbacks. Throws when any part cannot be created.
class TrayFactory {
 public:
  virtual ~TrayFactory() = default;
  // Whether the display has a system tray facility at all (a Wayland display
  // without XWayland has none).
  virtual bool available() const = 0;
  virtual void create_tray(std::span<const MenuItem> items, const RgbaImage* image,
                           std::function<void(const TrayEvent&)> on_tray_event,
                           std::function<void(std::string_view item_id)> on_menu_event) = 0;
};

// Runs once the event loop is ready and the main window exists.
using SetupStep = std::function<void(ShellControl& shell, TrayFactory& trays, const AppContext&)>;
// Adds every host command to the dispatcher, wired to the services the backend built.
using CommandRegistration =
    std::function<void(Dispatcher& dispatcher, const HostServices& services)>;

class Shell {
 public:
  virtual ~Shell() = default;
  // Creates the main window, runs the setup step (a failure of either is fatal:
  // "Failed to setup app: …"), runs the event loop and answers the exit status.
  virtual int run() = 0;
};

class ShellBuilder {
 public:
  virtual ~ShellBuilder() = default;
  // Start at log-on; an empty entry name means the product name.
  virtual void add_autostart_service(std::vector<std::string> launcher_args,
                                     std::string entry_name) = 0;
  virtual void add_notification_service(std::string document_start_script) = 0;
  virtual void set_setup_step(SetupStep setup) = 0;
  // The backend builds its services (the ones asked for above, and sensing), then
  // hands them to this registration once; it adds no command of its own.
  virtual void set_command_registration(CommandRegistration registration) = 0;
  // Throws std::runtime_error when the shell cannot be built.
  virtual std::unique_ptr<Shell> build(AppContext context) = 0;
};

// Writes `message` to standard error and ends the process with status 101.
[[noreturn]] void fatal_stop(std::string_view message);

// Runs `work` on a new thread with `stack_size` bytes of stack and waits for it.
// Answers 0, or the error number when the thread cannot be created; an exception
// thrown by `work` is rethrown here.
int run_on_thread_with_stack(const std::function<void()>& work, std::size_t stack_size,
                             const char* name);

inline constexpr std::string_view kTrayUnavailableMessage =
    "the tray icon is unavailable: this display has no system tray (Wayland without "
    "XWayland); closing the window ends Vessamo";

// The setup step: the tray icon with its two-item menu and both handlers. Where the
// display has no tray it says so in the log and the program goes on with its window.
void setup_tray(ShellControl& shell, TrayFactory& trays, const AppContext& context);

// Start-up steps 2 to 9; answers the exit status of the event loop.
int run_application(ShellBuilder& builder, const std::function<AppContext()>& build_context);

}  // namespace vessamo
