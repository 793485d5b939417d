#include "platform/linux/desktop_sensing_probe.hpp"

#include <X11/Xatom.h>
#include <X11/Xlib-xcb.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/scrnsaver.h>
#include <gdk/gdkx.h>
#include <gio/gio.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <xcb/xcb.h>

#include <cctype>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "lib/text/utf8.hpp"
#include "platform/linux/process_names.hpp"

namespace vessamo::linux_host {

// The requests about one window: its process and both forms of its title.
struct WindowRequests {
  xcb_window_t window = XCB_NONE;
  xcb_get_property_cookie_t pid{}, name{}, legacy_name{};
};

// Every X request of a snapshot goes out before the first answer is awaited: the
// window in front, and the process and title of the window that was in front last
// time, which usually still is. So a snapshot usually costs one round trip to the
// X server, idle time included, and two when the window in front has changed.
struct X11Sensing {
  GdkDisplay* gdk = nullptr;
  Display* display = nullptr;
  xcb_connection_t* xcb = nullptr;
  ::Window root = 0;
  bool screen_saver = false;
  XScreenSaverInfo* info = nullptr;
  Atom active_window = None, wm_pid = None, wm_name = None, utf8_string = None;
  ProcessNames executables{executable_of_process};
  bool sent = false;
  xcb_get_property_cookie_t active{};
  WindowRequests guess;
  xcb_window_t last_in_front = XCB_NONE;
};

namespace {

WindowRequests ask_about(X11Sensing& x, xcb_window_t window) {
  WindowRequests requests;
  requests.window = window;
  if (window == XCB_NONE) return requests;
  requests.pid = xcb_get_property(x.xcb, 0, window, x.wm_pid, XCB_ATOM_CARDINAL, 0, 1);
  requests.name = xcb_get_property(x.xcb, 0, window, x.wm_name, x.utf8_string, 0, 1U << 16);
  requests.legacy_name =
      xcb_get_property(x.xcb, 0, window, XCB_ATOM_WM_NAME, XCB_GET_PROPERTY_TYPE_ANY, 0, 1U << 16);
  return requests;
}

// The answer to one property request; null when the property is missing or the window
// has gone (an X error, which comes back here and never reaches an error handler).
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

void forget_answers(X11Sensing& x, const WindowRequests& requests) {
  if (requests.window == XCB_NONE) return;
  xcb_discard_reply(x.xcb, requests.pid.sequence);
  xcb_discard_reply(x.xcb, requests.name.sequence);
  xcb_discard_reply(x.xcb, requests.legacy_name.sequence);
}

// Answers still waiting from an earlier call are dropped: they could be stale.
void send_requests(X11Sensing& x) {
  if (x.sent) {
    xcb_discard_reply(x.xcb, x.active.sequence);
    forget_answers(x, x.guess);
  }
  x.active = xcb_get_property(x.xcb, 0, static_cast<xcb_window_t>(x.root), x.active_window,
                              XCB_ATOM_WINDOW, 0, 1);
  x.guess = ask_about(x, x.last_in_front);
  // No flush of their own: they leave with the next request that waits for an answer.
  x.sent = true;
}

std::optional<std::uint32_t> first_cardinal(const PropertyReply& reply) {
  if (!reply || reply->format != 32) return std::nullopt;
  return *static_cast<const std::uint32_t*>(xcb_get_property_value(reply.get()));
}

// The title's length in UTF-16 units; the text itself is dropped at once.
std::uint64_t title_length(X11Sensing& x, const PropertyReply& name, const PropertyReply& legacy) {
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
  x11_ = new X11Sensing;
  x11_->gdk = display;
  x11_->display = GDK_DISPLAY_XDISPLAY(display);
  x11_->xcb = XGetXCBConnection(x11_->display);
  x11_->root = DefaultRootWindow(x11_->display);
  int event = 0, error = 0;
  x11_->screen_saver = XScreenSaverQueryExtension(x11_->display, &event, &error);
  if (x11_->screen_saver) x11_->info = XScreenSaverAllocInfo();
  x11_->active_window = XInternAtom(x11_->display, "_NET_ACTIVE_WINDOW", False);
  x11_->wm_pid = XInternAtom(x11_->display, "_NET_WM_PID", False);
  x11_->wm_name = XInternAtom(x11_->display, "_NET_WM_NAME", False);
  x11_->utf8_string = XInternAtom(x11_->display, "UTF8_STRING", False);
}

DesktopSensingProbe::~DesktopSensingProbe() {
  if (x11_ && x11_->sent) {
    xcb_discard_reply(x11_->xcb, x11_->active.sequence);
    forget_answers(*x11_, x11_->guess);
  }
  if (x11_ && x11_->info) XFree(x11_->info);
  delete x11_;
}

std::optional<std::uint64_t> DesktopSensingProbe::idle_milliseconds() {
  if (!x11_ || idle_from_session_) return idle_from_session_bus();
  if (!x11_->screen_saver || !x11_->info) return std::nullopt;
  // The window requests travel with this one; their answers wait for foreground_app.
  send_requests(*x11_);
  gdk_x11_display_error_trap_push(x11_->gdk);
  const Status ok = XScreenSaverQueryInfo(x11_->display, x11_->root, x11_->info);
  gdk_x11_display_error_trap_pop_ignored(x11_->gdk);
  if (!ok) return std::nullopt;
  return static_cast<std::uint64_t>(x11_->info->idle);
}

std::optional<ForegroundApp> DesktopSensingProbe::foreground_app() {
  if (!x11_) return std::nullopt;
  X11Sensing& x = *x11_;
  if (!x.sent) send_requests(x);
  x.sent = false;
  const auto active = first_cardinal(answer(x, x.active));
  WindowRequests requests = x.guess;
  const xcb_window_t window = active ? static_cast<xcb_window_t>(*active) : XCB_NONE;
  if (window != requests.window) {
    forget_answers(x, requests);
    requests = ask_about(x, window);
  }
  x.last_in_front = window;
  if (window == XCB_NONE) return std::nullopt;
  const PropertyReply pid_reply = answer(x, requests.pid);
  const PropertyReply name = answer(x, requests.name);
  const PropertyReply legacy = answer(x, requests.legacy_name);
  const auto pid = first_cardinal(pid_reply);
  if (!pid || *pid == 0) return std::nullopt;
  auto executable = x.executables.executable(*pid);
  if (!executable || executable->empty()) return std::nullopt;
  return ForegroundApp{std::move(*executable), title_length(x, name, legacy)};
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
