#include "platform/linux/desktop_sensing_probe.hpp"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <gdk/gdkx.h>
#include <gio/gio.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <xcb/screensaver.h>
#include <xcb/xcb.h>

#include <cctype>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "lib/text/utf8.hpp"
#include "platform/linux/process_names.hpp"

namespace vessamo::linux_host {

// The snapshot's own X connection. The window manager's answers (which window is in
// front, its process and its title) are asked once and then kept current by the
// PropertyNotify events the server sends for them, so a snapshot asks the server
// only for the idle time: one round trip, and up to two more after the window in
// front or one of its properties has changed. The events of that change arrive
// before the idle answer on the same connection, so no change the server made
// before the snapshot is missed.
struct X11Sensing {
  Display* display = nullptr;  // GDK's, only to convert legacy titles to UTF-8
  xcb_connection_t* xcb = nullptr;
  xcb_window_t root = XCB_NONE;
  bool screen_saver = false;
  xcb_atom_t active_window = XCB_NONE, wm_pid = XCB_NONE, wm_name = XCB_NONE, utf8_string = XCB_NONE;
  ProcessNames executables{executable_of_process};
  bool active_known = false;
  xcb_window_t active = XCB_NONE;
  // The window whose properties are watched and what they were last read as.
  xcb_window_t watched = XCB_NONE;
  bool window_known = false;
  std::optional<std::uint32_t> pid;
  std::uint64_t title_length = 0;
};

namespace {

// The answer to one property request; null when the property is missing or the window
// has gone (an X error, which comes back here instead of as an event).
using PropertyReply = std::unique_ptr<xcb_get_property_reply_t, decltype(&std::free)>;

PropertyReply answer(X11Sensing& x, xcb_get_property_cookie_t cookie) {
  xcb_generic_error_t* error = nullptr;
  PropertyReply reply(xcb_get_property_reply(x.xcb, cookie, &error), &std::free);
  std::free(error);
  if (reply && (reply->type == XCB_NONE || xcb_get_property_value_length(reply.get()) <= 0)) {
    reply.reset();
  }
  return reply;
}

xcb_atom_t intern(xcb_connection_t* xcb, std::string_view name) {
  const auto cookie = xcb_intern_atom(xcb, 0, static_cast<std::uint16_t>(name.size()), name.data());
  xcb_generic_error_t* error = nullptr;
  std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> reply(
      xcb_intern_atom_reply(xcb, cookie, &error), &std::free);
  std::free(error);
  return reply ? reply->atom : XCB_NONE;
}

// A window may be gone by the time the request arrives: the error is checked and
// dropped, so it never reaches an error handler.
void select_events(X11Sensing& x, xcb_window_t window, std::uint32_t mask) {
  const auto cookie = xcb_change_window_attributes_checked(x.xcb, window, XCB_CW_EVENT_MASK, &mask);
  xcb_discard_reply(x.xcb, cookie.sequence);
}

// Events that arrived since the last snapshot mark what they change as unknown.
void take_events(X11Sensing& x) {
  while (xcb_generic_event_t* event = xcb_poll_for_event(x.xcb)) {
    switch (event->response_type & 0x7F) {
      case XCB_PROPERTY_NOTIFY: {
        const auto* change = reinterpret_cast<const xcb_property_notify_event_t*>(event);
        if (change->window == x.root && change->atom == x.active_window) x.active_known = false;
        if (change->window == x.watched) x.window_known = false;
        break;
      }
      case XCB_DESTROY_NOTIFY:
        if (reinterpret_cast<const xcb_destroy_notify_event_t*>(event)->window == x.watched) {
          x.watched = XCB_NONE;
          x.window_known = false;
          x.active_known = false;
        }
        break;
      default:
        break;
    }
    std::free(event);
  }
}

std::optional<std::uint32_t> first_cardinal(const PropertyReply& reply) {
  if (!reply || reply->format != 32) return std::nullopt;
  return *static_cast<const std::uint32_t*>(xcb_get_property_value(reply.get()));
}

// The window in front as the window manager names it; its events are watched from now on.
void read_active_window(X11Sensing& x) {
  const auto cookie =
      xcb_get_property(x.xcb, 0, x.root, x.active_window, XCB_ATOM_WINDOW, 0, 1);
  const auto active = first_cardinal(answer(x, cookie));
  x.active = active ? static_cast<xcb_window_t>(*active) : XCB_NONE;
  x.active_known = true;
  // Selected again even for the same id: window ids are reused, and a new window
  // under an old id carries none of this connection's selections.
  if (x.watched != XCB_NONE && x.watched != x.active) select_events(x, x.watched, XCB_EVENT_MASK_NO_EVENT);
  x.watched = x.active;
  x.window_known = false;
  // Watched before its properties are read: a change after the read comes as an event.
  if (x.watched != XCB_NONE) {
    select_events(x, x.watched, XCB_EVENT_MASK_PROPERTY_CHANGE | XCB_EVENT_MASK_STRUCTURE_NOTIFY);
  }
  xcb_flush(x.xcb);
}

// The title's length in UTF-16 units; the text itself is dropped at once.
std::uint64_t length_of_title(X11Sensing& x, const PropertyReply& name, const PropertyReply& legacy) {
  if (name && name->format == 8) {
    const std::string_view text(static_cast<const char*>(xcb_get_property_value(name.get())),
                                static_cast<std::size_t>(xcb_get_property_value_length(name.get())));
    return utf16_length(text);
  }
  // Plain X clients set only WM_NAME, in Latin-1 or compound text.
  if (!legacy || legacy->format != 8) return 0;
  XTextProperty text{};
  text.value = static_cast<unsigned char*>(xcb_get_property_value(legacy.get()));
  text.encoding = legacy->type;
  text.format = 8;
  text.nitems = static_cast<unsigned long>(xcb_get_property_value_length(legacy.get()));
  std::uint64_t length = 0;
  char** list = nullptr;
  int count = 0;
  if (Xutf8TextPropertyToTextList(x.display, &text, &list, &count) >= Success && list) {
    for (int i = 0; i < count; ++i) length += utf16_length(list[i]);
    XFreeStringList(list);
  }
  return length;
}

void read_window(X11Sensing& x) {
  const xcb_window_t window = x.watched;
  const auto pid = xcb_get_property(x.xcb, 0, window, x.wm_pid, XCB_ATOM_CARDINAL, 0, 1);
  const auto name = xcb_get_property(x.xcb, 0, window, x.wm_name, x.utf8_string, 0, 1U << 16);
  const auto legacy =
      xcb_get_property(x.xcb, 0, window, XCB_ATOM_WM_NAME, XCB_GET_PROPERTY_TYPE_ANY, 0, 1U << 16);
  x.pid = first_cardinal(answer(x, pid));
  const PropertyReply name_reply = answer(x, name);
  const PropertyReply legacy_reply = answer(x, legacy);
  x.title_length = length_of_title(x, name_reply, legacy_reply);
  x.window_known = true;
}

std::optional<std::uint64_t> call_idle(GDBusConnection* bus, const char* name, const char* path,
                                       const char* iface, const char* method, const char* type) {
  GVariant* reply = g_dbus_connection_call_sync(bus, name, path, iface, method, nullptr,
                                                G_VARIANT_TYPE(type), G_DBUS_CALL_FLAGS_NO_AUTO_START,
                                                250, nullptr, nullptr);
  if (!reply) return std::nullopt;
  std::uint64_t value = 0;
  if (type[1] == 't') {
    guint64 v = 0;
    g_variant_get(reply, "(t)", &v);
    value = v;
  } else {
    guint32 v = 0;
    g_variant_get(reply, "(u)", &v);
    value = v;
  }
  g_variant_unref(reply);
  return value;
}

}  // namespace

std::optional<std::string> executable_of_process(unsigned long pid) {
  const std::string link = "/proc/" + std::to_string(pid) + "/exe";
  std::vector<char> buffer(1024);
  for (;;) {
    const ssize_t length = readlink(link.c_str(), buffer.data(), buffer.size());
    if (length <= 0) return std::nullopt;
    if (static_cast<std::size_t>(length) < buffer.size()) return std::string(buffer.data(), length);
    if (buffer.size() >= 65536) return std::nullopt;
    buffer.resize(buffer.size() * 2);
  }
}

std::optional<std::uint64_t> idle_from_session_bus() {
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  if (!bus) return std::nullopt;
  auto idle = call_idle(bus, "org.gnome.Mutter.IdleMonitor", "/org/gnome/Mutter/IdleMonitor/Core",
                        "org.gnome.Mutter.IdleMonitor", "GetIdletime", "(t)");
  if (!idle) {
    idle = call_idle(bus, "org.freedesktop.ScreenSaver", "/org/freedesktop/ScreenSaver",
                     "org.freedesktop.ScreenSaver", "GetSessionIdleTime", "(u)");
  }
  g_object_unref(bus);
  return idle;
}

DesktopSensingProbe::DesktopSensingProbe(GdkDisplay* display, bool idle_from_session)
    : idle_from_session_(idle_from_session) {
  if (!display || !GDK_IS_X11_DISPLAY(display)) return;
  Display* xdisplay = GDK_DISPLAY_XDISPLAY(display);
  xcb_connection_t* xcb = xcb_connect(DisplayString(xdisplay), nullptr);
  if (xcb_connection_has_error(xcb)) {
    xcb_disconnect(xcb);
    return;
  }
  x11_ = new X11Sensing;
  x11_->display = xdisplay;
  x11_->xcb = xcb;
  x11_->root = static_cast<xcb_window_t>(DefaultRootWindow(xdisplay));
  const auto* extension = xcb_get_extension_data(xcb, &xcb_screensaver_id);
  x11_->screen_saver = extension && extension->present;
  x11_->active_window = intern(xcb, "_NET_ACTIVE_WINDOW");
  x11_->wm_pid = intern(xcb, "_NET_WM_PID");
  x11_->wm_name = intern(xcb, "_NET_WM_NAME");
  x11_->utf8_string = intern(xcb, "UTF8_STRING");
  // Only this connection's own selection: GDK's on the same root window is untouched.
  select_events(*x11_, x11_->root, XCB_EVENT_MASK_PROPERTY_CHANGE);
  xcb_flush(xcb);
}

DesktopSensingProbe::~DesktopSensingProbe() {
  if (x11_) xcb_disconnect(x11_->xcb);
  delete x11_;
}

std::optional<std::uint64_t> DesktopSensingProbe::idle_milliseconds() {
  if (!x11_ || idle_from_session_) return idle_from_session_bus();
  if (!x11_->screen_saver) return std::nullopt;
  const auto cookie = xcb_screensaver_query_info(x11_->xcb, x11_->root);
  xcb_generic_error_t* error = nullptr;
  std::unique_ptr<xcb_screensaver_query_info_reply_t, decltype(&std::free)> info(
      xcb_screensaver_query_info_reply(x11_->xcb, cookie, &error), &std::free);
  std::free(error);
  if (!info) return std::nullopt;
  return static_cast<std::uint64_t>(info->ms_since_user_input);
}

std::optional<ForegroundApp> DesktopSensingProbe::foreground_app() {
  if (!x11_ || xcb_connection_has_error(x11_->xcb)) return std::nullopt;
  X11Sensing& x = *x11_;
  take_events(x);
  if (!x.active_known) read_active_window(x);
  if (x.active == XCB_NONE) return std::nullopt;
  if (!x.window_known) read_window(x);
  if (!x.pid || *x.pid == 0) return std::nullopt;
  auto executable = x.executables.executable(*x.pid);
  if (!executable || executable->empty()) return std::nullopt;
  return ForegroundApp{std::move(*executable), x.title_length};
}

std::uint32_t DesktopSensingProbe::own_process_id() { return static_cast<std::uint32_t>(getpid()); }

// Both names are read once: they cannot change while the host runs.
std::string DesktopSensingProbe::os_name() {
  if (os_.empty()) {
    struct utsname names;
    os_ = uname(&names) == 0 ? names.sysname : "linux";
    for (char& c : os_) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  return os_;
}

std::string DesktopSensingProbe::architecture() {
  if (architecture_.empty()) {
    struct utsname names;
    architecture_ = uname(&names) == 0 ? names.machine : "unknown";
  }
  return architecture_;
}

}  // namespace vessamo::linux_host
