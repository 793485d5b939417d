#include "platform/linux/desktop_sensing_probe.hpp"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/scrnsaver.h>
#include <gdk/gdkx.h>
#include <gio/gio.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cctype>
#include <string>
#include <vector>

#include "lib/text/utf8.hpp"
#include "platform/linux/process_names.hpp"

namespace vessamo::linux_host {

struct X11Sensing {
  GdkDisplay* gdk = nullptr;
  Display* display = nullptr;
  ::Window root = 0;
  bool screen_saver = false;
  XScreenSaverInfo* info = nullptr;
  Atom active_window = None, wm_pid = None, wm_name = None, utf8_string = None;
  ProcessNames executables{executable_of_process};
};

namespace {

struct Property {
  std::vector<unsigned char> bytes;
  int format = 0;
  unsigned long items = 0;
};

// One property of a window; empty when it is missing. X errors (a window that
// vanished in between) are trapped, never fatal. A request with a reply reports its
// error in its status, so the trap is left without the extra round trip of a sync.
Property window_property(X11Sensing& x, ::Window window, Atom property, Atom type) {
  Property result;
  Atom actual_type = None;
  int actual_format = 0;
  unsigned long items = 0, after = 0;
  unsigned char* data = nullptr;
  gdk_x11_display_error_trap_push(x.gdk);
  const int status = XGetWindowProperty(x.display, window, property, 0, 1 << 20, False, type,
                                        &actual_type, &actual_format, &items, &after, &data);
  gdk_x11_display_error_trap_pop_ignored(x.gdk);
  if (status == Success && data && actual_type == type && items > 0) {
    // Xlib hands 32-bit items as longs.
    const std::size_t unit =
        actual_format == 32 ? sizeof(long) : static_cast<std::size_t>(actual_format / 8);
    result.bytes.assign(data, data + unit * items);
    result.format = actual_format;
    result.items = items;
  }
  if (data) XFree(data);
  return result;
}

std::optional<unsigned long> first_long(const Property& p) {
  if (p.format != 32 || p.items < 1) return std::nullopt;
  return *reinterpret_cast<const unsigned long*>(p.bytes.data());
}

// The title's length in UTF-16 units; the text itself is dropped at once.
std::uint64_t title_length(X11Sensing& x, ::Window window) {
  Property name = window_property(x, window, x.wm_name, x.utf8_string);
  if (name.format == 8) {
    const std::string_view text(reinterpret_cast<const char*>(name.bytes.data()), name.bytes.size());
    return utf16_length(text);
  }
  // Plain X clients set only WM_NAME, in Latin-1 or compound text.
  XTextProperty legacy{};
  gdk_x11_display_error_trap_push(x.gdk);
  const Status ok = XGetWMName(x.display, window, &legacy);
  gdk_x11_display_error_trap_pop_ignored(x.gdk);
  if (!ok || !legacy.value) return 0;
  std::uint64_t length = 0;
  char** list = nullptr;
  int count = 0;
  if (Xutf8TextPropertyToTextList(x.display, &legacy, &list, &count) >= Success && list) {
    for (int i = 0; i < count; ++i) length += utf16_length(list[i]);
    XFreeStringList(list);
  }
  XFree(legacy.value);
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
  if (x11_ && x11_->info) XFree(x11_->info);
  delete x11_;
}

std::optional<std::uint64_t> DesktopSensingProbe::idle_milliseconds() {
  if (!x11_ || idle_from_session_) return idle_from_session_bus();
  if (!x11_->screen_saver || !x11_->info) return std::nullopt;
  gdk_x11_display_error_trap_push(x11_->gdk);
  const Status ok = XScreenSaverQueryInfo(x11_->display, x11_->root, x11_->info);
  gdk_x11_display_error_trap_pop_ignored(x11_->gdk);
  if (!ok) return std::nullopt;
  return static_cast<std::uint64_t>(x11_->info->idle);
}

std::optional<ForegroundApp> DesktopSensingProbe::foreground_app() {
  if (!x11_) return std::nullopt;
  const auto active =
      first_long(window_property(*x11_, x11_->root, x11_->active_window, XA_WINDOW));
  if (!active || *active == None) return std::nullopt;
  const ::Window window = static_cast<::Window>(*active);
  const auto pid = first_long(window_property(*x11_, window, x11_->wm_pid, XA_CARDINAL));
  if (!pid || *pid == 0) return std::nullopt;
  auto executable = x11_->executables.executable(*pid);
  if (!executable || executable->empty()) return std::nullopt;
  return ForegroundApp{std::move(*executable), title_length(*x11_, window)};
}

std::uint32_t DesktopSensingProbe::own_process_id() { return static_cast<std::uint32_t>(getpid()); }

std::string DesktopSensingProbe::os_name() {
  struct utsname names;
  if (uname(&names) != 0) return "linux";
  std::string os = names.sysname;
  for (char& c : os) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return os;
}

std::string DesktopSensingProbe::architecture() {
  struct utsname names;
  if (uname(&names) != 0) return "unknown";
  return names.machine;
}

}  // namespace vessamo::linux_host
