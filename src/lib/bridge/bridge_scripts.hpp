#pragma once
// The document-start scripts of the host bridge.
//
// The page's world gets `window.__VESSAMO_HOST__.invoke(command, args)`. Its
// requests travel as DOM events to a script of a private script world, which posts
// them to the host at the bridge's address with a token the host writes into that
// script for each run; no other script can read it, so a document can reach the host
// only when that script was injected into it: only documents of the private origin
// get it. The host then checks the origin again on every message.

#include <string>
#include <string_view>

#include "lib/bridge/notification_permission.hpp"

namespace vessamo {

inline constexpr std::string_view kBridgeObjectName = "__VESSAMO_HOST__";
inline constexpr std::string_view kBridgeWorld = "vessamo-bridge";
// Where the private world's script posts its requests, and the header that carries
// the token only that script knows.
inline constexpr std::string_view kBridgePath = "/.vessamo-bridge";
inline constexpr std::string_view kBridgeTokenHeader = "X-Vessamo-Bridge";

std::string_view bridge_page_script();
std::string bridge_private_world_script(std::string_view token);

// The notification service's script: replaces `window.Notification` with one that
// goes through the bridge. With `settle_at_load`, a freshly loaded document reads
// "denied" until it has asked for permission once; without it, a document starts
// from the kept answer, which `with_kept_permission` writes in before each load.
std::string notification_script(bool settle_at_load);
std::string with_kept_permission(std::string_view script, NotificationPermission kept);

}  // namespace vessamo
