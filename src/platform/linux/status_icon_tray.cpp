// GtkStatusIcon is deprecated in GTK 3 but remains the XEmbed tray that gives the
// left click; AppIndicator has no such event.
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"

#include "platform/linux/status_icon_tray.hpp"

#include <gdk/gdkx.h>

#include <stdexcept>

#include "platform/linux/pixbuf_images.hpp"

namespace vessamo::linux_host {
namespace {

constexpr const char* kItemIdKey = "vessamo-item-id";

MouseButton button_of(guint button) {
  switch (button) {
    case 1:
      return MouseButton::left;
    case 3:
      return MouseButton::right;
    default:
      return MouseButton::middle;
  }
}

}  // namespace

StatusIconTray::~StatusIconTray() {
  if (icon_) {
    gtk_status_icon_set_visible(icon_, FALSE);
    g_object_unref(icon_);
  }
  if (menu_) gtk_widget_destroy(menu_);
}

bool StatusIconTray::available() const {
  GdkDisplay* display = gdk_display_get_default();
  return display && GDK_IS_X11_DISPLAY(display);
}

void StatusIconTray::create_tray(std::span<const MenuItem> items, const RgbaImage* image,
                                 std::function<void(const TrayEvent&)> on_tray_event,
                                 std::function<void(std::string_view)> on_menu_event) {
  on_tray_event_ = std::move(on_tray_event);
  on_menu_event_ = std::move(on_menu_event);

  menu_ = gtk_menu_new();
  if (!menu_) throw std::runtime_error("cannot create the tray menu");
  g_object_ref_sink(menu_);
  for (const auto& item : items) {
    const std::string text(item.text);
    GtkWidget* widget = gtk_menu_item_new_with_label(text.c_str());
    if (!widget) throw std::runtime_error("cannot create the menu item " + std::string(item.id));
    g_object_set_data_full(G_OBJECT(widget), kItemIdKey, g_strndup(item.id.data(), item.id.size()), g_free);
    g_signal_connect(widget, "activate", G_CALLBACK(on_item_activate), this);
    gtk_menu_shell_append(GTK_MENU_SHELL(menu_), widget);
    gtk_widget_show(widget);
  }

  if (image) {
    GdkPixbuf* pixbuf = pixbuf_from_rgba(*image);
    icon_ = gtk_status_icon_new_from_pixbuf(pixbuf);
    g_object_unref(pixbuf);
  } else {
    icon_ = gtk_status_icon_new();
  }
  if (!icon_) throw std::runtime_error("cannot create the tray icon");
  g_signal_connect(icon_, "button-press-event", G_CALLBACK(on_button_press), this);
  g_signal_connect(icon_, "button-release-event", G_CALLBACK(on_button_release), this);
  gtk_status_icon_set_visible(icon_, TRUE);
}

gboolean StatusIconTray::on_button_press(GtkStatusIcon*, GdkEventButton* event, gpointer self) {
  auto* tray = static_cast<StatusIconTray*>(self);
  TrayEvent tray_event;
  tray_event.kind =
      event->type == GDK_2BUTTON_PRESS ? TrayEvent::Kind::double_click : TrayEvent::Kind::click;
  tray_event.button = button_of(event->button);
  tray_event.state = ButtonState::down;
  if (event->type == GDK_BUTTON_PRESS || event->type == GDK_2BUTTON_PRESS)
    tray->on_tray_event_(tray_event);
  // Handled here: GtkStatusIcon's own press actions (activate, menu) stay off.
  return TRUE;
}

gboolean StatusIconTray::on_button_release(GtkStatusIcon*, GdkEventButton* event, gpointer self) {
  auto* tray = static_cast<StatusIconTray*>(self);
  TrayEvent tray_event;
  tray_event.kind = TrayEvent::Kind::click;
  tray_event.button = button_of(event->button);
  tray_event.state = ButtonState::up;
  // Releasing the right button opens the menu; the left button never does.
  if (tray_event.button == MouseButton::right && tray->menu_) {
    gtk_menu_popup_at_pointer(GTK_MENU(tray->menu_), reinterpret_cast<GdkEvent*>(event));
  }
  tray->on_tray_event_(tray_event);
  return TRUE;
}

void StatusIconTray::on_item_activate(GtkMenuItem* item, gpointer self) {
  auto* tray = static_cast<StatusIconTray*>(self);
  const auto* id = static_cast<const char*>(g_object_get_data(G_OBJECT(item), kItemIdKey));
  if (id) tray->on_menu_event_(id);
}

}  // namespace vessamo::linux_host
