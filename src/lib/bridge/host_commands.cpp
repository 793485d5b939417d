/*
 * Registers the handlers that connect bridge commands to the platform's services and return JSON
 * text. The handlers keep references and pointers to the services, which must therefore live as
 * long as the dispatcher can call them. A notify request is checked first, then weighed against
 * the state of the desktop, and only then shown or answered as held. Unusable options throw, which
 * the dispatcher reports to the page as an error.
 */
#include "lib/bridge/host_commands.hpp"

#include <nlohmann/json.hpp>
#include <stdexcept>

#include "lib/bridge/notification_hold.hpp"
#include "lib/sensing/snapshot.hpp"

namespace vessamo {
namespace {

void add_autostart_commands(Dispatcher& dispatcher, Autostart& autostart) {
  dispatcher.add("plugin:autostart|enable", [&autostart](const nlohmann::json&) {
    autostart.enable();
    // The command has no result of its own, but the answer has to be valid JSON, and null is.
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

// Read only when holding is on, each at the moment of the request.
QuietFacts read_quiet_facts(SensingProbe* sensing, QuietSignals* quiet) {
  // All facts start as false, so a missing service or no application in front gives no reason to
  // hold.
  QuietFacts facts;
  if (sensing) {
    if (const auto app = sensing->foreground_app()) {
      facts.meeting_in_front = category_for(app_name_from_path(app->executable_path)) == "meeting";
    }
  }
  if (quiet) {
    facts.full_screen_in_front = quiet->full_screen_in_front();
    facts.do_not_disturb = quiet->do_not_disturb();
  }
  return facts;
}

// Absent means on: pages that do not know the setting get the default.
bool quiet_when_busy(const nlohmann::json& options) {
  const auto setting = options.find("quietWhenBusy");
  if (setting == options.end() || setting->is_null()) return true;
  // A wrong type is refused rather than read as the default: 0 or "false" throws, and only a real
  // false switches holding off.
  if (!setting->is_boolean()) throw std::invalid_argument("`options.quietWhenBusy` must be true or false");
  return setting->get<bool>();
}

void add_notification_commands(Dispatcher& dispatcher, Notifier& notifier,
                               NotificationPermissions* permissions, SensingProbe* sensing,
                               QuietSignals* quiet) {
  dispatcher.add("plugin:notification|is_permission_granted", [permissions](const nlohmann::json&) {
    const bool granted =
        !permissions || permissions->stored() == NotificationPermission::granted;
    return std::string(granted ? "true" : "false");
  });
  dispatcher.add("plugin:notification|request_permission", [permissions](const nlohmann::json&) {
    // Without a store nothing is written, and the answer is the same.
    if (permissions) permissions->remember(NotificationPermission::granted);
    return std::string("\"granted\"");
  });
  dispatcher.add("plugin:notification|notify", [&notifier, sensing, quiet](const nlohmann::json& args) {
    const auto options = args.find("options");
    if (options == args.end() || !options->is_object()) {
      throw std::invalid_argument("notify needs an `options` object");
    }
    const auto title = options->find("title");
    if (title == options->end() || !title->is_string()) {
      throw std::invalid_argument("notify needs `options.title` as text");
    }
    std::string body;
    // A missing or null body is shown as empty text; any other type but text is refused.
    if (const auto b = options->find("body"); b != options->end() && !b->is_null()) {
      if (!b->is_string()) throw std::invalid_argument("`options.body` must be text");
      body = b->get<std::string>();
    }
    const bool enabled = quiet_when_busy(*options);
    // When the page has switched holding off, the desktop is not asked at all, which is why the
    // setting is read first.
    const NotificationHold hold =
        enabled ? decide_notification_hold(read_quiet_facts(sensing, quiet), true) : NotificationHold::none;
    // The ordered type keeps the keys as inserted, so a held request answers
    // {"shown":false,"held":"meeting"} in that order.
    nlohmann::ordered_json answer;
    answer["shown"] = hold == NotificationHold::none;
    if (hold != NotificationHold::none) {
      answer["held"] = std::string(hold_name(hold));
      return answer.dump();
    }
    // The answer is already built, but if this throws it is dropped and the page gets an error
    // instead of "shown".
    notifier.show(title->get<std::string>(), body);
    return answer.dump();
  });
}

void add_sensing_command(Dispatcher& dispatcher, SensingProbe& probe) {
  // The snapshot is taken anew for each request.
  dispatcher.add("get_native_sensing_snapshot",
                 [&probe](const nlohmann::json&) { return to_json(take_snapshot(probe)); });
}

}  // namespace

// A null notifier leaves out all three notification commands, while a null sensing or quiet
// service is passed on and only takes away reasons to hold.
void register_host_commands(Dispatcher& dispatcher, const HostServices& services) {
  if (services.sensing) add_sensing_command(dispatcher, *services.sensing);
  if (services.autostart) add_autostart_commands(dispatcher, *services.autostart);
  if (services.notifier) add_notification_commands(dispatcher, *services.notifier, services.notification_permissions,
                                                        services.sensing, services.quiet);
}

}  // namespace vessamo
