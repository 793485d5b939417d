/*
 * Holds the JavaScript that is injected at document start and fills in its placeholders. A call to
 * invoke in the page's world becomes a request event on window; the private-world script turns
 * that into a POST and sends the outcome back as a reply event, which settles the promise with the
 * same id. The notification script is built on top of invoke. Each filling function works on a
 * copy, so the constants keep their placeholders for the next call.
 */
#include "lib/bridge/bridge_scripts.hpp"

namespace vessamo {
namespace {

// CustomEvent, dispatchEvent and the JSON functions are captured at the start, so a page that
// replaces those globals later does not change what the bridge uses. The early return keeps a
// second injection from adding a second listener. Ids count up from 1, and each request waits in
// `pending` until a reply carries its id; a reply with an unknown id, or a second one for the same
// id, is ignored. Arguments that cannot be turned into JSON reject the promise before anything is
// stored or sent.
constexpr std::string_view kPageScript = R"js((() => {
  "use strict";
  if (Object.prototype.hasOwnProperty.call(window, "__VESSAMO_HOST__")) return;
  const REQUEST = "vessamo:bridge-request";
  const REPLY = "vessamo:bridge-reply";
  const CustomEventCtor = CustomEvent;
  const dispatch = EventTarget.prototype.dispatchEvent.bind(window);
  const stringify = JSON.stringify;
  const parse = JSON.parse;
  const pending = new Map();
  let nextId = 1;

  window.addEventListener(REPLY, (event) => {
    let reply;
    try {
      reply = parse(event.detail);
    } catch (_) {
      return;
    }
    const waiting = reply && pending.get(reply.id);
    if (!waiting) return;
    pending.delete(reply.id);
    if (reply.ok) waiting.resolve(reply.value === undefined ? null : reply.value);
    else waiting.reject(new Error(String(reply.error)));
  });

  function invoke(command, args) {
    return new Promise((resolve, reject) => {
      if (typeof command !== "string") {
        reject(new TypeError("the command name must be a string"));
        return;
      }
      let detail;
      const id = nextId++;
      try {
        detail = stringify({ id, command, args: args === undefined || args === null ? {} : args });
      } catch (error) {
        reject(error);
        return;
      }
      pending.set(id, { resolve, reject });
      dispatch(new CustomEventCtor(REQUEST, { detail }));
    });
  }

  Object.defineProperty(window, "__VESSAMO_HOST__", {
    value: Object.freeze({ invoke }),
    enumerable: false,
    configurable: false,
    writable: false,
  });
})();
)js";

// The request's id is not sent to the host: the closure keeps it and puts it on the reply, so
// answers may come back in any order. The origin in the message is taken from location, not from
// the request. A response outside the 2xx range passes its body on as the error text, a 2xx body
// must parse as JSON, and a failed fetch is reported as an error too, so the page's promise is
// settled in each of these cases.
constexpr std::string_view kPrivateWorldScript = R"js((() => {
  "use strict";
  // The token exists only in this world; the host answers no request without it.
  const TOKEN = __VESSAMO_BRIDGE_TOKEN__;
  const URL = location.origin + __VESSAMO_BRIDGE_PATH__;
  const reply = (body) =>
    window.dispatchEvent(new CustomEvent("vessamo:bridge-reply", { detail: JSON.stringify(body) }));
  window.addEventListener("vessamo:bridge-request", (event) => {
    let request;
    try {
      request = JSON.parse(event.detail);
    } catch (_) {
      return;
    }
    if (!request || typeof request !== "object") return;
    const id = request.id;
    let message;
    try {
      message = JSON.stringify({ origin: location.origin, command: request.command, args: request.args });
    } catch (_) {
      return;
    }
    fetch(URL, {
      method: "POST",
      body: message,
      cache: "no-store",
      credentials: "omit",
      headers: { "Content-Type": "text/plain;charset=UTF-8", "X-Vessamo-Bridge": TOKEN },
    })
      .then((response) => response.text().then((text) => ({ ok: response.ok, text })))
      .then(
        ({ ok, text }) => {
          if (!ok) {
            reply({ id, ok: false, error: text });
            return;
          }
          let value = null;
          try {
            value = JSON.parse(text);
          } catch (_) {
            reply({ id, ok: false, error: "the host sent an unreadable answer" });
            return;
          }
          reply({ id, ok: true, value });
        },
        (error) => reply({ id, ok: false, error: String((error && error.message) || error) }),
      );
  });
})();
)js";

// These stand without quotes in the scripts, because js_string brings the quotes along with the
// value.
constexpr std::string_view kTokenMarker = "__VESSAMO_BRIDGE_TOKEN__";
constexpr std::string_view kPathMarker = "__VESSAMO_BRIDGE_PATH__";

// This one becomes a bare true or false, while the kept answer goes in as a quoted string.
constexpr std::string_view kSettleMarker = "__VESSAMO_SETTLE_PERMISSION_AT_LOAD__";
constexpr std::string_view kKeptMarker = "__VESSAMO_KEPT_PERMISSION__";

void replace_all(std::string& text, std::string_view marker, std::string_view value) {
  // The search goes on behind the inserted value, so a value that contains the marker is not
  // replaced again. The marker must not be empty, or the loop would not end.
  for (auto at = text.find(marker); at != std::string::npos;
       at = text.find(marker, at + value.size())) {
    text.replace(at, marker.size(), value);
  }
}

// The kept answer counts only when it is exactly "granted" or "denied" and nothing is settled at
// load; otherwise the start value is "default", which the last line turns into "denied" when
// settling. A request for permission overwrites it: for an answer of "prompt" the property reads
// "default", while the callback and the promise get "prompt" itself. The title is assigned last,
// so a title inside the options cannot replace the argument. The constructor does not wait for the
// host and drops a rejection, so the page gets its object either way.
constexpr std::string_view kNotificationScript = R"js((() => {
  "use strict";
  const SETTLE_AT_LOAD = __VESSAMO_SETTLE_PERMISSION_AT_LOAD__;
  // Where the answer is kept, the host writes it into this script before every load.
  const KEPT = __VESSAMO_KEPT_PERMISSION__;
  let permission = !SETTLE_AT_LOAD && (KEPT === "granted" || KEPT === "denied") ? KEPT : "default";
  const invoke = (command, args) => window.__VESSAMO_HOST__.invoke(command, args);

  function Notification(title, options) {
    if (!new.target) {
      throw new TypeError("Failed to construct 'Notification': Please use the 'new' operator.");
    }
    if (arguments.length === 0) {
      throw new TypeError("Failed to construct 'Notification': 1 argument required, but only 0 present.");
    }
    const given = options !== null && typeof options === "object" ? options : {};
    const sent = Object.freeze(Object.assign({}, given, { title: String(title) }));
    this.title = sent.title;
    this.body = typeof sent.body === "string" ? sent.body : "";
    invoke("plugin:notification|notify", { options: sent }).catch(() => {});
  }
  Notification.prototype.close = function close() {};

  Object.defineProperty(Notification, "permission", {
    enumerable: true,
    configurable: false,
    get() {
      return permission;
    },
    set() {
      throw new Error("Readonly property");
    },
  });

  Notification.requestPermission = function requestPermission(callback) {
    return invoke("plugin:notification|request_permission", {}).then((answer) => {
      permission = answer === "prompt" || answer === "prompt-with-rationale" ? "default" : answer;
      if (typeof callback === "function") callback(answer);
      return answer;
    });
  };

  Object.defineProperty(window, "Notification", {
    value: Notification,
    enumerable: false,
    configurable: true,
    writable: true,
  });

  if (SETTLE_AT_LOAD && permission !== "granted") permission = "denied";
})();
)js";

// `text` as a JavaScript string literal.
std::string js_string(std::string_view text) {
  std::string literal(1, '"');
  for (const char c : text) {
    // Only quotes and backslashes are escaped, so a"b becomes "a\"b"; the text must hold no line
    // breaks, which a JavaScript string literal does not allow.
    if (c == '"' || c == '\\') literal.push_back('\\');
    literal.push_back(c);
  }
  literal.push_back('"');
  return literal;
}

}  // namespace

// The view points at a constant, so it stays valid for the whole run; this script has no
// placeholders to fill.
std::string_view bridge_page_script() { return kPageScript; }

std::string bridge_private_world_script(std::string_view token) {
  std::string script(kPrivateWorldScript);
  replace_all(script, kTokenMarker, js_string(token));
  replace_all(script, kPathMarker, js_string(kBridgePath));
  return script;
}

// With false, the result still contains the kept-answer placeholder and has to go through
// with_kept_permission before it runs; left in, the undeclared name would throw and `Notification`
// would not be replaced.
std::string notification_script(bool settle_at_load) {
  std::string script(kNotificationScript);
  replace_all(script, kSettleMarker, settle_at_load ? "true" : "false");
  // Nothing is kept where the permission is settled at load.
  if (settle_at_load) replace_all(script, kKeptMarker, js_string("default"));
  return script;
}

// The given script stays as it is and can serve as the template for every load. A script settled
// at load has no placeholder left and comes back unchanged.
std::string with_kept_permission(std::string_view script, NotificationPermission kept) {
  std::string text(script);
  replace_all(text, kKeptMarker, js_string(to_text(kept)));
  return text;
}

}  // namespace vessamo
