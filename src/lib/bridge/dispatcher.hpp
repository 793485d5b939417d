#pragma once
// Routes bridge messages to command handlers. Every message is checked for its
// sender's origin and against the permission set before a handler sees it; the
// page sees every refusal or failure as a rejected promise.

#include <functional>
#include <map>
#include <nlohmann/json_fwd.hpp>
#include <string>
#include <string_view>

namespace vessamo {

struct CommandResult {
  bool ok = false;
  std::string payload;  // the answer as JSON when ok, otherwise the error text

  static CommandResult answer(std::string json) { return {true, std::move(json)}; }
  static CommandResult error(std::string text) { return {false, std::move(text)}; }
};

// A handler answers JSON text or throws (std::exception) to fail the command.
using CommandHandler = std::function<std::string(const nlohmann::json& args)>;

class Dispatcher {
 public:
  explicit Dispatcher(std::string private_origin);

  void add(std::string command, CommandHandler handler);

  // A message as the bridge sends it: {"origin": …, "command": …, "args": {…}}.
  // `view_uri` is the address of the document the web view shows; both it and the
  // message's origin must be the private origin.
  CommandResult handle_message(std::string_view message, std::string_view view_uri) const;

  CommandResult dispatch(std::string_view sender_origin, std::string_view command,
                         const nlohmann::json& args) const;

 private:
  std::string private_origin_;
  std::map<std::string, CommandHandler, std::less<>> handlers_;
};

}  // namespace vessamo
