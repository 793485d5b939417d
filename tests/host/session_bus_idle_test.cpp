// Idle time without X11 (a Wayland session): asked over the session bus. A real
// dbus-daemon runs for the test; the desktop's idle services (GNOME Shell's idle
// monitor, the freedesktop screen saver) cannot exist here, so small stand-ins
// named FakeMutterIdleMonitor and FakeScreenSaver answer in their place.
// Do Not Disturb: the notification server's pause over the same private bus, from a
// stand-in server, and GNOME's banners switch through GLib's memory backend.
#include <gdk/gdk.h>
#include <gio/gio.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <chrono>
#include <string>
#include <thread>

#include "platform/linux/desktop_quiet_signals.hpp"
#include "platform/linux/desktop_sensing_probe.hpp"

namespace vessamo::linux_host {
namespace {

// A private session bus: dbus-daemon prints its address on a pipe.
class PrivateBus {
 public:
  PrivateBus() {
    int fds[2];
    if (pipe(fds) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      close(fds[0]);
      const std::string fd = "--print-address=" + std::to_string(fds[1]);
      execlp("dbus-daemon", "dbus-daemon", "--session", "--nofork", fd.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    close(fds[1]);
    char buffer[512];
    ssize_t n = 0, got;
    while (n < static_cast<ssize_t>(sizeof buffer) - 1 && (got = read(fds[0], buffer + n, sizeof buffer - 1 - n)) > 0) {
      n += got;
      if (buffer[n - 1] == '\n') break;
    }
    close(fds[0]);
    // Copied through iterators: GCC 12 takes assign(pointer, size) of a local array for a dangling use.
    address_ = std::string(buffer, buffer + (n > 0 ? n - 1 : 0));
    setenv("DBUS_SESSION_BUS_ADDRESS", address_.c_str(), 1);
  }
  ~PrivateBus() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
  }
  const std::string& address() const { return address_; }

 private:
  pid_t pid_ = -1;
  std::string address_;
};

// Owns `name` on the bus and answers one idle method, on a thread of its own.
class FakeIdleService {
 public:
  FakeIdleService(const std::string& address, const char* name, const char* path, const char* xml,
                  guint64 idle)
      : idle_(idle) {
    context_ = g_main_context_new();
    loop_ = g_main_loop_new(context_, FALSE);
    thread_ = std::thread([=, this] {
      g_main_context_push_thread_default(context_);
      connection_ = g_dbus_connection_new_for_address_sync(
          address.c_str(),
          static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                            G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
          nullptr, nullptr, nullptr);
      GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(xml, nullptr);
      static const GDBusInterfaceVTable vtable = {&FakeIdleService::on_call, nullptr, nullptr, {}};
      g_dbus_connection_register_object(connection_, path, node->interfaces[0], &vtable, this, nullptr, nullptr);
      g_dbus_node_info_unref(node);
      GVariant* reply = g_dbus_connection_call_sync(
          connection_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
          g_variant_new("(su)", name, 0u), G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
      if (reply) g_variant_unref(reply);
      ready_ = true;
      g_main_loop_run(loop_);
      g_object_unref(connection_);
      g_main_context_pop_thread_default(context_);
    });
    while (!ready_) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ~FakeIdleService() {
    g_main_context_invoke(context_, [](gpointer loop) { g_main_loop_quit(static_cast<GMainLoop*>(loop)); return G_SOURCE_REMOVE; }, loop_);
    thread_.join();
    g_main_loop_unref(loop_);
    g_main_context_unref(context_);
  }

 private:
  static void on_call(GDBusConnection*, const char*, const char*, const char*, const char* method,
                      GVariant*, GDBusMethodInvocation* invocation, gpointer self) {
    const guint64 idle = static_cast<FakeIdleService*>(self)->idle_;
    if (std::string(method) == "GetIdletime") {
      g_dbus_method_invocation_return_value(invocation, g_variant_new("(t)", idle));
    } else {
      g_dbus_method_invocation_return_value(invocation, g_variant_new("(u)", static_cast<guint32>(idle)));
    }
  }

  guint64 idle_;
  GMainContext* context_;
  GMainLoop* loop_;
  GDBusConnection* connection_ = nullptr;
  std::thread thread_;
  std::atomic<bool> ready_{false};
};

constexpr const char* kMutterXml =
    "<node><interface name='org.gnome.Mutter.IdleMonitor'>"
    "<method name='GetIdletime'><arg type='t' direction='out'/></method></interface></node>";
constexpr const char* kScreenSaverXml =
    "<node><interface name='org.freedesktop.ScreenSaver'>"
    "<method name='GetSessionIdleTime'><arg type='u' direction='out'/></method></interface></node>";

TEST(SessionBusIdle, AsksGnomeFirstThenTheScreenSaverElseNothing) {
  PrivateBus bus;
  ASSERT_FALSE(bus.address().empty());
  DesktopSensingProbe probe(nullptr, false);  // no X11 display
  EXPECT_EQ(probe.idle_milliseconds(), std::nullopt);
  EXPECT_EQ(probe.foreground_app(), std::nullopt);
  {
    FakeIdleService screen_saver(bus.address(), "org.freedesktop.ScreenSaver",
                                 "/org/freedesktop/ScreenSaver", kScreenSaverXml, 4500);
    EXPECT_EQ(probe.idle_milliseconds(), std::optional<std::uint64_t>(4500));
    FakeIdleService mutter(bus.address(), "org.gnome.Mutter.IdleMonitor", "/org/gnome/Mutter/IdleMonitor/Core",
                           kMutterXml, 123456789012ull);
    EXPECT_EQ(probe.idle_milliseconds(), std::optional<std::uint64_t>(123456789012ull));
  }
}

// Under XWayland the X server sees only the input given to X windows, so the idle
// time is the session's even with an X11 display. Needs an X display; skipped without.
TEST(SessionBusIdle, WithAnX11DisplayInAWaylandSessionTheIdleTimeIsTheSessions) {
  const char* x11 = std::getenv("DISPLAY");
  if (!x11 || !*x11) GTEST_SKIP() << "no X display";
  PrivateBus bus;
  ASSERT_FALSE(bus.address().empty());
  gdk_set_allowed_backends("x11");
  if (!gdk_init_check(nullptr, nullptr)) GTEST_SKIP() << "cannot open the X display";
  DesktopSensingProbe probe(gdk_display_get_default(), true);
  EXPECT_EQ(probe.idle_milliseconds(), std::nullopt) << "no session service: unknown, not the X server's";
  FakeIdleService mutter(bus.address(), "org.gnome.Mutter.IdleMonitor", "/org/gnome/Mutter/IdleMonitor/Core",
                         kMutterXml, 987654321ull);
  EXPECT_EQ(probe.idle_milliseconds(), std::optional<std::uint64_t>(987654321ull));
}

// A notification server that tells only one boolean property of one interface, as
// dunst (`org.dunstproject.cmd0` `paused`) and KDE's server (`Inhibited`) do; the
// servers themselves cannot run here (dunst is exercised by the host's e2e suite).
class FakeNotificationServer {
 public:
  FakeNotificationServer(const std::string& address, const char* interface, const char* property, bool value)
      : value_(value) {
    const std::string xml = std::string("<node><interface name='") + interface + "'><property name='" + property +
                            "' type='b' access='read'/></interface></node>";
    context_ = g_main_context_new();
    loop_ = g_main_loop_new(context_, FALSE);
    thread_ = std::thread([=, this] {
      g_main_context_push_thread_default(context_);
      GDBusConnection* connection = g_dbus_connection_new_for_address_sync(
          address.c_str(),
          static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                            G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
          nullptr, nullptr, nullptr);
      GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(xml.c_str(), nullptr);
      static const GDBusInterfaceVTable vtable = {nullptr, &FakeNotificationServer::on_get, nullptr, {}};
      g_dbus_connection_register_object(connection, "/org/freedesktop/Notifications", node->interfaces[0], &vtable,
                                        this, nullptr, nullptr);
      g_dbus_node_info_unref(node);
      GVariant* reply = g_dbus_connection_call_sync(
          connection, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
          g_variant_new("(su)", "org.freedesktop.Notifications", 0u), G_VARIANT_TYPE("(u)"),
          G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
      if (reply) g_variant_unref(reply);
      ready_ = true;
      g_main_loop_run(loop_);
      g_object_unref(connection);
      g_main_context_pop_thread_default(context_);
    });
    while (!ready_) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ~FakeNotificationServer() {
    g_main_context_invoke(context_, [](gpointer loop) { g_main_loop_quit(static_cast<GMainLoop*>(loop)); return G_SOURCE_REMOVE; }, loop_);
    thread_.join();
    g_main_loop_unref(loop_);
    g_main_context_unref(context_);
  }

 private:
  static GVariant* on_get(GDBusConnection*, const char*, const char*, const char*, const char*, GError**,
                          gpointer self) {
    return g_variant_new_boolean(static_cast<FakeNotificationServer*>(self)->value_ ? TRUE : FALSE);
  }

  bool value_;
  GMainContext* context_;
  GMainLoop* loop_;
  std::thread thread_;
  std::atomic<bool> ready_{false};
};

TEST(NotificationServerPause, ReadsWhatTheServerExposesAndNothingElse) {
  PrivateBus bus;
  ASSERT_FALSE(bus.address().empty());
  GDBusConnection* connection = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  ASSERT_NE(connection, nullptr);
  EXPECT_FALSE(notification_server_paused(connection)) << "no notification server on the bus";
  struct Case {
    const char* interface;
    const char* property;
    bool value;
  };
  const Case cases[] = {
      {"org.dunstproject.cmd0", "paused", true},
      {"org.dunstproject.cmd0", "paused", false},
      {"org.freedesktop.Notifications", "Inhibited", true},
      {"org.freedesktop.Notifications", "Inhibited", false},
      // A property of another type or name tells nothing.
      {"org.freedesktop.Notifications", "inhibited", true},
  };
  for (const auto& c : cases) {
    FakeNotificationServer server(bus.address(), c.interface, c.property, c.value);
    const bool expected = c.value && std::string(c.property) != "inhibited";
    EXPECT_EQ(notification_server_paused(connection), expected) << c.interface << " " << c.property << "=" << c.value;
  }
  g_object_unref(connection);
}

// GNOME's banners switch, through GLib's own in-memory settings backend. Each test
// runs in a process of its own under CTest: the schema source is read once per process.
TEST(GnomeBannersSwitch, BannersOffIsDoNotDisturb) {
  setenv("GSETTINGS_BACKEND", "memory", 1);
  PrivateBus bus;  // no notification server: only the setting speaks
  GSettingsSchemaSource* source = g_settings_schema_source_get_default();
  GSettingsSchema* schema =
      source ? g_settings_schema_source_lookup(source, "org.gnome.desktop.notifications", TRUE) : nullptr;
  if (!schema) GTEST_SKIP() << "GNOME's notification settings schema is not installed";
  g_settings_schema_unref(schema);
  DesktopQuietSignals signals(nullptr);
  EXPECT_FALSE(signals.do_not_disturb());
  EXPECT_FALSE(signals.full_screen_in_front()) << "no X11 display, no full screen";
  GSettings* settings = g_settings_new("org.gnome.desktop.notifications");
  g_settings_set_boolean(settings, "show-banners", FALSE);
  EXPECT_TRUE(signals.do_not_disturb());
  g_settings_set_boolean(settings, "show-banners", TRUE);
  EXPECT_FALSE(signals.do_not_disturb());
  g_object_unref(settings);
}

TEST(GnomeBannersSwitch, WithoutTheSchemaNothingAborts) {
  const std::string empty = ::testing::TempDir() + "vessamo-no-schemas";
  setenv("XDG_DATA_DIRS", empty.c_str(), 1);
  setenv("GSETTINGS_SCHEMA_DIR", empty.c_str(), 1);
  setenv("GSETTINGS_BACKEND", "memory", 1);
  PrivateBus bus;
  DesktopQuietSignals signals(nullptr);
  EXPECT_FALSE(signals.do_not_disturb());
}

}  // namespace
}  // namespace vessamo::linux_host
