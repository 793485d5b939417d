#pragma once
// The small interfaces that each platform backend implements. They carry no
// decisions: what to answer and when is decided in src/lib.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "lib/bridge/notification_permission.hpp"

namespace vessamo {

// The foreground application as the system reports it.
struct ForegroundApp {
  std::string executable_path;  // as reported; the name is taken from it by the caller
  std::uint64_t title_length;   // UTF-16 code units; 0 without a title or when the query fails
};

class SensingProbe {
 public:
  virtual ~SensingProbe() = default;
  // Milliseconds since the last input anywhere on the desktop; none when refused.
  virtual std::optional<std::uint64_t> idle_milliseconds() = 0;
  // None when there is no foreground window, no process for it, or its executable
  // cannot be determined.
  virtual std::optional<ForegroundApp> foreground_app() = 0;
  virtual std::uint32_t own_process_id() = 0;
  virtual std::string os_name() = 0;       // "linux", "windows"
  virtual std::string architecture() = 0;  // "x86_64", "aarch64"
};

// Shows desktop notifications in the application's name. Never waits for the
// notification service and reports nothing back.
class Notifier {
 public:
  virtual ~Notifier() = default;
  virtual void show(const std::string& title, const std::string& body) = 0;
};

// What the desktop says about interrupting the user at this moment. Read afresh on
// every call and cheaply (a notification request waits for it); false wherever the
// session does not tell.
class QuietSignals {
 public:
  virtual ~QuietSignals() = default;
  // The window in front belongs to another program and covers the whole screen.
  virtual bool full_screen_in_front() = 0;
  // The desktop's Do Not Disturb (or the notification server's pause) is on.
  virtual bool do_not_disturb() = 0;
};

// Where the user's answer on notifications is kept, and the web view told of it so
// that every document starts from it.
class NotificationPermissions {
 public:
  virtual ~NotificationPermissions() = default;
  virtual NotificationPermission stored() = 0;
  virtual void remember(NotificationPermission permission) = 0;
};

// The per-user start-at-log-on entry. Failures are thrown as std::runtime_error with
// a message for the page.
class Autostart {
 public:
  virtual ~Autostart() = default;
  virtual void enable() = 0;
  virtual void disable() = 0;  // a missing entry is an error
  virtual bool is_enabled() = 0;
};

// A top-level window as the tray menu sees it. Requests may fail; callers ignore it.
class Window {
 public:
  virtual ~Window() = default;
  virtual bool show() = 0;   // become visible; no restore of a minimised window
  virtual bool focus() = 0;  // come to the front and take the keyboard focus
};

// What the tray menu may ask of the running shell.
class ShellControl {
 public:
  virtual ~ShellControl() = default;
  virtual Window* find_window(std::string_view label) = 0;
  // Asks the event loop to end with `status`; false (with `error`) if the request
  // could not be delivered.
  virtual bool request_exit(int status, std::string& error) = 0;
  virtual void log_error(std::string_view message) = 0;
  virtual void log_warning(std::string_view message) = 0;
  // Runs the shell's clean-up and ends the process at once.
  [[noreturn]] virtual void clean_up_and_exit(int status) = 0;
};

}  // namespace vessamo
