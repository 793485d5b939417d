/*
 * Takes a bridge message from JSON text to a handler's answer through a chain of checks, where the
 * first that fails returns an error result. handle_message checks the address of the document and
 * the shape of the message; dispatch then checks the origin named in the message, the permission
 * set and the arguments before it looks for a handler. What a handler throws is turned into an
 * error result as well.
 */
#include "lib/bridge/dispatcher.hpp"

#include <exception>
#include <nlohmann/json.hpp>

#include "lib/bridge/permission_set.hpp"
#include "lib/content/resolver.hpp"

namespace vessamo {

Dispatcher::Dispatcher(std::string private_origin) : private_origin_(std::move(private_origin)) {}

void Dispatcher::add(std::string command, CommandHandler handler) {
  // Adding a command a second time replaces its earlier handler.
  handlers_[std::move(command)] = std::move(handler);
}

CommandResult Dispatcher::handle_message(std::string_view message,
                                         std::string_view view_uri) const {
  const std::string view_origin = origin_of(view_uri);
  if (view_origin != private_origin_) {
    return CommandResult::error("a document of `" + view_origin + "` may not use the host bridge");
  }
  // With exceptions switched off, text that is not JSON comes back as a discarded value.
  const auto parsed = nlohmann::json::parse(message, nullptr, false);
  if (parsed.is_discarded() || !parsed.is_object()) {
    return CommandResult::error("malformed bridge message");
  }
  const auto origin = parsed.find("origin");
  const auto command = parsed.find("command");
  if (origin == parsed.end() || !origin->is_string() || command == parsed.end() ||
      !command->is_string()) {
    return CommandResult::error("malformed bridge message");
  }
  const auto args = parsed.find("args");
  // Missing or null arguments reach the handler as {}, so it can search them without a check of
  // its own; a list or a number is refused in dispatch.
  const nlohmann::json none = nlohmann::json::object();
  return dispatch(origin->get_ref<const std::string&>(), command->get_ref<const std::string&>(),
                  args == parsed.end() || args->is_null() ? none : *args);
}

CommandResult Dispatcher::dispatch(std::string_view sender_origin, std::string_view command,
                                   const nlohmann::json& args) const {
  if (sender_origin != private_origin_) {
    return CommandResult::error("a document of `" + std::string(sender_origin) +
                                "` may not use the host bridge");
  }
  if (!is_permitted(command)) {
    return CommandResult::error("command `" + std::string(command) + "` is not allowed");
  }
  if (!args.is_object()) {
    return CommandResult::error("the arguments of `" + std::string(command) +
                                "` must be an object");
  }
  // A permitted name need not have a handler: the permission set is fixed, while the handlers
  // depend on what was added.
  const auto handler = handlers_.find(command);
  if (handler == handlers_.end()) {
    return CommandResult::error("command `" + std::string(command) +
                                "` is not available in this host");
  }
  try {
    return CommandResult::answer(handler->second(args));
  } catch (const std::exception& error) {
    return CommandResult::error(error.what());
  } catch (...) {
    return CommandResult::error("command `" + std::string(command) + "` failed");
  }
}

}  // namespace vessamo
