/*
 * Carries bridge requests over the web view's message channel. The script posts each request of
 * the page with its id; answer_web_message passes the message to the dispatcher and wraps the
 * result in a reply with the same id and the channel name. The script then turns that reply into
 * the event that settles the page's promise.
 */
#include "lib/bridge/web_message_bridge.hpp"

#include <nlohmann/json.hpp>

#include "lib/content/resolver.hpp"

namespace vessamo {
namespace {

constexpr std::string_view kOriginMarker = "__VESSAMO_PRIVATE_ORIGIN__";
constexpr std::string_view kChannelMarker = "__VESSAMO_CHANNEL__";

// Requests are posted as JSON text, but a reply must arrive as an object: one delivered as a plain
// string is ignored. If posting throws, the script replies with the error itself, so the page's
// promise does not stay open.
constexpr std::string_view kWebMessageScript = R"js((() => {
  "use strict";
  const webview = window.chrome && window.chrome.webview;
  if (!webview || location.origin !== __VESSAMO_PRIVATE_ORIGIN__) return;
  const CHANNEL = __VESSAMO_CHANNEL__;
  const reply = (body) =>
    window.dispatchEvent(new CustomEvent("vessamo:bridge-reply", { detail: JSON.stringify(body) }));
  webview.addEventListener("message", (event) => {
    const answer = event.data;
    if (!answer || typeof answer !== "object" || answer.channel !== CHANNEL) return;
    if (answer.ok) reply({ id: answer.id, ok: true, value: answer.value });
    else reply({ id: answer.id, ok: false, error: answer.error });
  });
  window.addEventListener("vessamo:bridge-request", (event) => {
    let request;
    try {
      request = JSON.parse(event.detail);
    } catch (_) {
      return;
    }
    if (!request || typeof request !== "object") return;
    try {
      webview.postMessage(
        JSON.stringify({ id: request.id, origin: location.origin, command: request.command, args: request.args }),
      );
    } catch (error) {
      reply({ id: request.id, ok: false, error: String((error && error.message) || error) });
    }
  });
})();
)js";

void replace_all(std::string& text, std::string_view marker, std::string_view value) {
  // Going on behind the inserted value lets the loop end even if that value contains the marker.
  for (auto at = text.find(marker); at != std::string::npos;
       at = text.find(marker, at + value.size())) {
    text.replace(at, marker.size(), value);
  }
}

}  // namespace

std::string bridge_web_message_script() {
  std::string script(kWebMessageScript);
  // The dump brings quotes and escapes, so the value stands in the script as a complete string
  // literal.
  replace_all(script, kOriginMarker, nlohmann::json(std::string(kPrivateOrigin)).dump());
  replace_all(script, kChannelMarker, nlohmann::json(std::string(kWebMessageChannel)).dump());
  return script;
}

std::string answer_web_message(const Dispatcher& dispatcher, std::string_view message,
                               std::string_view source_uri) {
  // The id starts as null, so even an unreadable message gets a reply; it matches no waiting
  // request in the page.
  nlohmann::json reply = {{"channel", kWebMessageChannel}, {"id", nullptr}};
  const auto parsed = nlohmann::json::parse(message, nullptr, false);
  // Only a number can be the page's id; anything else is answered without one.
  if (parsed.is_object()) {
    const auto id = parsed.find("id");
    if (id != parsed.end() && id->is_number()) reply["id"] = *id;
  }
  // The parse above only looks for the id; the message goes on as it came, and the dispatcher
  // parses and checks it in full.
  const CommandResult result = dispatcher.handle_message(message, source_uri);
  if (result.ok) {
    // Parsing the payload nests it as a value, so an answer of true arrives as the boolean and not
    // as the text "true".
    auto value = nlohmann::json::parse(result.payload, nullptr, false);
    if (value.is_discarded()) {
      reply["ok"] = false;
      reply["error"] = "the host sent an unreadable answer";
    } else {
      reply["ok"] = true;
      reply["value"] = std::move(value);
    }
  } else {
    reply["ok"] = false;
    reply["error"] = result.payload;
  }
  // Replacement characters instead of an exception for text that is not UTF-8.
  return reply.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace vessamo
