#include "lib/bridge/host_commands.hpp"

#include <nlohmann/json.hpp>
#include <stdexcept>

#include "lib/sensing/snapshot.hpp"

namespace vessamo {
namespace {

void add_autostart_commands(Dispatcher& dispatcher, Autostart& autostart) {
  dispatcher.add("plugin:autostart|enable", [&autostart](const nlohmann::json&) {
    autostart.enable();
    return std::string("null");
  });
  dispatcher.add("plugin:autostart|disable", [&autostart](const nlohmann::json&) {
    autostart.disable();
    return std::string("null");
  });
  dispatcher.add("plugin:autostart|is_enabled", [&autostart](const nlohmann::json&) {
    return std::string(autostart.is_enabled() ? "true" : "false");
  });
}

void add_notification_commands(Dispatcher& dispatcher, Notifier& notifier,
                               NotificationPermissions* permissions) {
  dispatcher.add("plugin:notification|is_permission_granted", [permissions](const nlohmann::json&) {
    const bool granted =
        !permissions || permissions->stored() == NotificationPermission::granted;
    return std::string(granted ? "true" : "false");
  });
  dispatcher.add("plugin:notification|request_permission", [permissions](const nlohmann::json&) {
    if (permissions) permissions->remember(NotificationPermission::granted);
    return std::string("\"granted\"");
  });
  dispatcher.add("plugin:notification|notify", [&notifier](const nlohmann::json& args) {
    const auto options = args.find("options");
    if (options == args.end() || !options->is_object()) {
      throw std::invalid_argument("notify needs an `options` object");
    }
    const auto title = options->find("title");
    if (title == options->end() || !title->is_string()) {
      throw std::invalid_argument("notify needs `options.title` as text");
    }
    std::string body;
    if (const auto b = options->find("body"); b != options->end() && !b->is_null()) {
      if (!b->is_string()) throw std::invalid_argument("`options.body` must be text");
      body = b->get<std::string>();
    }
    notifier.show(title->get<std::string>(), body);
    return std::string("null");
  });
}

void add_sensing_command(Dispatcher& dispatcher, SensingProbe& probe) {
  dispatcher.add("get_native_sensing_snapshot",
                 [&probe](const nlohmann::json&) { return to_json(take_snapshot(probe)); });
}

}  // namespace

void register_host_commands(Dispatcher& dispatcher, const HostServices& services) {
  if (services.sensing) add_sensing_command(dispatcher, *services.sensing);
  if (services.autostart) add_autostart_commands(dispatcher, *services.autostart);
  if (services.notifier) add_notification_commands(dispatcher, *services.notifier, services.notification_permissions);
}

}  // namespace vessamo
