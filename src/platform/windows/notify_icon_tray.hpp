#pragma once
// The tray icon in the notification area: Shell_NotifyIconW with version 4
// callbacks, owned by a hidden top-level window of its own class (a message-only
// window would miss the "TaskbarCreated" broadcast after the shell restarts), and
// a pop-up menu with the items it is given.

#include <windows.h>

#include <atomic>
#include <functional>
#include <string_view>
#include <vector>

#include "lib/startup/startup.hpp"

namespace vessamo::windows_host {

class NotifyIconTray final : public TrayFactory {
 public:
  static constexpr UINT kIconId = 1;

  // Creates the owner window on the calling thread, whose message loop then
  // delivers the tray's events. Throws std::runtime_error when it cannot.
  NotifyIconTray();
  ~NotifyIconTray() override;
  NotifyIconTray(const NotifyIconTray&) = delete;
  NotifyIconTray& operator=(const NotifyIconTray&) = delete;

  bool available() const override { return true; }
  void create_tray(std::span<const MenuItem> items, const RgbaImage* image,
                   std::function<void(const TrayEvent&)> on_tray_event,
                   std::function<void(std::string_view)> on_menu_event) override;

  // The window and id that identify the icon to the shell (balloons use them too),
  // and whether the shell shows the icon now.
  HWND owner_window() const { return owner_; }
  bool icon_shown() const { return icon_shown_.load(); }

 private:
  static LRESULT CALLBACK window_procedure(HWND window, UINT message, WPARAM wparam,
                                           LPARAM lparam);
  LRESULT handle(UINT message, WPARAM wparam, LPARAM lparam);
  void on_icon_message(UINT event, WPARAM wparam);
  bool add_icon();
  void open_menu(POINT at);

  HWND owner_ = nullptr;
  UINT taskbar_created_ = 0;
  HICON icon_ = nullptr;
  HMENU menu_ = nullptr;
  bool created_ = false;
  bool version_4_ = false;
  std::atomic<bool> icon_shown_{false};
  std::vector<std::string_view> item_ids_;  // menu command i + 1 is item_ids_[i]
  std::function<void(const TrayEvent&)> on_tray_event_;
  std::function<void(std::string_view)> on_menu_event_;
};

// An icon from RGBA pixels (straight alpha), or null when the system refuses.
HICON icon_from_rgba(const RgbaImage& image);

}  // namespace vessamo::windows_host
