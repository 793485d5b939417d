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

  void createTray(std::span<const MenuItem> items, const RgbaImage* image,
                  std::function<void(const TrayEvent&)> onTrayEvent,
                  std::function<void(std::string_view)> onMenuEvent) override;

 private:
  static gboolean onButtonPress(GtkStatusIcon*, GdkEventButton* event, gpointer self);
  static gboolean onButtonRelease(GtkStatusIcon*, GdkEventButton* event, gpointer self);
  static void onItemActivate(GtkMenuItem* item, gpointer self);

  GtkStatusIcon* icon_ = nullptr;
  GtkWidget* menu_ = nullptr;
  std::function<void(const TrayEvent&)> onTrayEvent_;
  std::function<void(std::string_view)> onMenuEvent_;
};

}  // namespace vessamo::linux_host
