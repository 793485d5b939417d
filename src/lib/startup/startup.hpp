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
  virtual void createTray(std::span<const MenuItem> items, const RgbaImage* image,
                          std::function<void(const TrayEvent&)> onTrayEvent,
                          std::function<void(std::string_view itemId)> onMenuEvent) = 0;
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
  virtual void addAutostartService(std::vector<std::string> launcherArgs,
                                   std::string entryName) = 0;
  virtual void addNotificationService(std::string documentStartScript) = 0;
  virtual void setSetupStep(SetupStep setup) = 0;
  // The backend builds its services (the ones asked for above, and sensing), then
  // hands them to this registration once; it adds no command of its own.
  virtual void setCommandRegistration(CommandRegistration registration) = 0;
  // Throws std::runtime_error when the shell cannot be built.
  virtual std::unique_ptr<Shell> build(AppContext context) = 0;
};

// Writes `message` to standard error and ends the process with status 101.
[[noreturn]] void fatalStop(std::string_view message);

// Runs `work` on a new thread with `stackSize` bytes of stack and waits for it.
// Answers 0, or the error number when the thread cannot be created; an exception
// thrown by `work` is rethrown here.
int runOnThreadWithStack(const std::function<void()>& work, std::size_t stackSize,
                         const char* name);

// The setup step: the tray icon with its two-item menu and both handlers.
void setupTray(ShellControl& shell, TrayFactory& trays, const AppContext& context);

// Start-up steps 2 to 9; answers the exit status of the event loop.
int runApplication(ShellBuilder& builder, const std::function<AppContext()>& buildContext);

}  // namespace vessamo
