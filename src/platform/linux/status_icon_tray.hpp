#pragma once
// The tray icon: a GtkStatusIcon (XEmbed system tray), the only GTK 3 tray that
// reports the left button, with its pop-up menu.

#include <gtk/gtk.h>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "lib/startup/startup.hpp"

namespace vessamo::linux_host {

class StatusIconTray final : public TrayFactory {
 public:
  StatusIconTray() = default;
  ~StatusIconTray() override;
  StatusIconTray(const StatusIconTray&) = delete;
  StatusIconTray& operator=(const StatusIconTray&) = delete;

  // GtkStatusIcon embeds through XEmbed, which only an X11 display has.
  bool available() const override;
  void create_tray(std::span<const MenuItem> items, const RgbaImage* image,
                   std::function<void(const TrayEvent&)> on_tray_event,
                   std::function<void(std::string_view)> on_menu_event) override;

 private:
  static gboolean on_button_press(GtkStatusIcon*, GdkEventButton* event, gpointer self);
  static gboolean on_button_release(GtkStatusIcon*, GdkEventButton* event, gpointer self);
  static void on_item_activate(GtkMenuItem* item, gpointer self);

  GtkStatusIcon* icon_ = nullptr;
  GtkWidget* menu_ = nullptr;
  std::function<void(const TrayEvent&)> on_tray_event_;
  std::function<void(std::string_view)> on_menu_event_;
};

}  // namespace vessamo::linux_host
