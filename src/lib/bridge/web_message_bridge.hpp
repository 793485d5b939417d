#pragma once
// The host bridge over web messages, for web views that offer a message channel but
// no private script world (WebView2). The page's `__VESSAMO_HOST__.invoke` stays the
// same: its requests are posted to the host with their id, and each gets one reply
// message. Every document can post, so the host checks the sender's address on
// every message (the dispatcher does).

#include <string>
#include <string_view>

#include "lib/bridge/dispatcher.hpp"

namespace vessamo {

// Replies carry this channel name, so the script ignores any other message.
inline constexpr std::string_view kWebMessageChannel = "vessamo-bridge";

// The document-start script that joins the page script's requests to the channel.
// It does nothing in a document of another origin.
std::string bridge_web_message_script();

// Answers one posted message `message` from the document at `source_uri`: the JSON
// text of the reply, {"channel", "id", "ok", "value" | "error"}.
std::string answer_web_message(const Dispatcher& dispatcher, std::string_view message,
                               std::string_view source_uri);

}  // namespace vessamo
