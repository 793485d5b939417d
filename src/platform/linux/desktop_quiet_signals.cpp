#include "platform/linux/desktop_quiet_signals.hpp"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <gdk/gdkx.h>
#include <unistd.h>

#include <optional>
#include <vector>

namespace vessamo::linux_host {
namespace {

constexpr const char* kGnomeNotificationSchema = "org.gnome.desktop.notifications";
constexpr const char* kShowBannersKey = "show-banners";
// A notification request waits for these answers, so a server that hangs may not
// hold it up for long.
constexpr int kBusTimeoutMs = 200;

// The 32-bit items of a window property (Xlib hands them as longs); empty when it is
// missing or the window vanished in between.
std::vector<unsigned long> long_items(GdkDisplay* gdk, ::Window window, const char* name, Atom type) {
  Display* display = GDK_DISPLAY_XDISPLAY(gdk);
  std::vector<unsigned long> items;
  Atom actual_type = None;
  int actual_format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  gdk_x11_display_error_trap_push(gdk);
  const int status = XGetWindowProperty(display, window, XInternAtom(display, name, False), 0, 1024, False,
                                        type, &actual_type, &actual_format, &count, &after, &data);
  const int error = gdk_x11_display_error_trap_pop(gdk);
  if (status == Success && error == 0 && data && actual_type == type && actual_format == 32) {
    const auto* values = reinterpret_cast<const unsigned long*>(data);
    items.assign(values, values + count);
  }
  if (data) XFree(data);
  return items;
}

std::optional<bool> boolean_property(GDBusConnection* bus, const char* interface, const char* property) {
  GError* error = nullptr;
  GVariant* reply = g_dbus_connection_call_sync(
      bus, "org.freedesktop.Notifications", "/org/freedesktop/Notifications",
      "org.freedesktop.DBus.Properties", "Get", g_variant_new("(ss)", interface, property),
      G_VARIANT_TYPE("(v)"), G_DBUS_CALL_FLAGS_NO_AUTO_START, kBusTimeoutMs, nullptr, &error);
  if (!reply) {
    g_clear_error(&error);
    return std::nullopt;
  }
  GVariant* value = nullptr;
  g_variant_get(reply, "(v)", &value);
  std::optional<bool> result;
  if (g_variant_is_of_type(value, G_VARIANT_TYPE_BOOLEAN)) result = g_variant_get_boolean(value) != FALSE;
  g_variant_unref(value);
  g_variant_unref(reply);
  return result;
}

}  // namespace

bool notification_server_paused(GDBusConnection* bus) {
  if (!bus) return false;
  if (boolean_property(bus, "org.dunstproject.cmd0", "paused").value_or(false)) return true;
  return boolean_property(bus, "org.freedesktop.Notifications", "Inhibited").value_or(false);
}

DesktopQuietSignals::DesktopQuietSignals(GdkDisplay* display) {
  if (display && GDK_IS_X11_DISPLAY(display)) display_ = display;
  // GSettings aborts on a schema it does not know, so ask the schema source first.
  GSettingsSchemaSource* source = g_settings_schema_source_get_default();
  GSettingsSchema* schema =
      source ? g_settings_schema_source_lookup(source, kGnomeNotificationSchema, TRUE) : nullptr;
  if (schema) {
    // The object follows the setting's changes itself, so keeping it keeps nothing stale.
    if (g_settings_schema_has_key(schema, kShowBannersKey)) {
      gnome_notifications_ = g_settings_new(kGnomeNotificationSchema);
    }
    g_settings_schema_unref(schema);
  }
}

DesktopQuietSignals::~DesktopQuietSignals() {
  if (gnome_notifications_) g_object_unref(gnome_notifications_);
}

bool DesktopQuietSignals::full_screen_in_front() {
  if (!display_) return false;
  const ::Window root = DefaultRootWindow(GDK_DISPLAY_XDISPLAY(display_));
  const auto active = long_items(display_, root, "_NET_ACTIVE_WINDOW", XA_WINDOW);
  if (active.empty() || active.front() == None) return false;
  const auto window = static_cast<::Window>(active.front());
  // Our own window in full screen is the user looking at us, not a presentation.
  const auto pid = long_items(display_, window, "_NET_WM_PID", XA_CARDINAL);
  if (!pid.empty() && pid.front() == static_cast<unsigned long>(getpid())) return false;
  const Atom full_screen = XInternAtom(GDK_DISPLAY_XDISPLAY(display_), "_NET_WM_STATE_FULLSCREEN", False);
  for (const unsigned long state : long_items(display_, window, "_NET_WM_STATE", XA_ATOM)) {
    if (state == full_screen) return true;
  }
  return false;
}

bool DesktopQuietSignals::do_not_disturb() {
  if (gnome_notifications_ && !g_settings_get_boolean(gnome_notifications_, kShowBannersKey)) return true;
  // The bus connection is the process's shared one; no reference is kept past the call.
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  if (!bus) return false;
  const bool paused = notification_server_paused(bus);
  g_object_unref(bus);
  return paused;
}

}  // namespace vessamo::linux_host
