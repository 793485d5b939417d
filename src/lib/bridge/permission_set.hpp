#pragma once
// The operations the interface document may ask of the host, fixed at build time.
// Everything else is refused before any handler runs.

#include <array>
#include <string_view>

namespace vessamo {

inline constexpr std::array<std::string_view, 20> kPermittedCommands = {
    // native sensing
    "get_native_sensing_snapshot",
    // start at log-on
    "plugin:autostart|enable",
    "plugin:autostart|disable",
    "plugin:autostart|is_enabled",
    // notifications: the whole set, of which the interface uses three
    "plugin:notification|notify",
    "plugin:notification|show",
    "plugin:notification|batch",
    "plugin:notification|cancel",
    "plugin:notification|check_permissions",
    "plugin:notification|create_channel",
    "plugin:notification|delete_channel",
    "plugin:notification|get_active",
    "plugin:notification|get_pending",
    "plugin:notification|is_permission_granted",
    "plugin:notification|list_channels",
    "plugin:notification|permission_state",
    "plugin:notification|register_action_types",
    "plugin:notification|register_listener",
    "plugin:notification|remove_active",
    "plugin:notification|request_permission",
};

constexpr bool is_permitted(std::string_view command) {
  for (const auto permitted : kPermittedCommands) {
    if (permitted == command) return true;
  }
  return false;
}

}  // namespace vessamo
