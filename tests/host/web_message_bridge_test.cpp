/*
 * Sends JSON messages through answer_web_message and checks the JSON reply. A message carries an
 * id, the origin it claims and a command, while the address of the sending document arrives
 * separately; both origins have to be the private one before the dispatcher's answer comes back as
 * a value. A refusal is still a reply, with an error text and the id where it could be read. The
 * last test checks the text of the script that joins the page to this channel.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>

#include "lib/bridge/web_message_bridge.hpp"
#include "lib/content/resolver.hpp"

namespace vessamo {
namespace {

using nlohmann::json;

const std::string kPage = std::string(kPrivateOriginRoot) + "index.html";

// Takes the id as JSON so that a test can also send one of the wrong type, such as the string "x".
std::string message(const json& id, std::string_view origin, std::string_view command) {
  return json{{"id", id}, {"origin", origin}, {"command", command}, {"args", json::object()}}.dump();
}

// The answer is raw text and may be broken JSON, which lets one helper serve both the good and the
// unreadable case.
Dispatcher snapshot_dispatcher(std::string answer) {
  Dispatcher dispatcher{std::string(kPrivateOrigin)};
  dispatcher.add("get_native_sensing_snapshot", [answer](const json&) { return answer; });
  return dispatcher;
}

TEST(WebMessageBridge, AnswersWithTheRequestsIdAndTheParsedValue) {
  const Dispatcher dispatcher = snapshot_dispatcher(R"({"os":"windows","idle":12})");
  const json reply = json::parse(answer_web_message(
      dispatcher, message(7, kPrivateOrigin, "get_native_sensing_snapshot"), kPage));
  EXPECT_EQ(reply.at("channel"), kWebMessageChannel);
  EXPECT_EQ(reply.at("id"), 7);
  EXPECT_EQ(reply.at("ok"), true);
  // Compares parsed objects, so the value must be an object rather than a string holding JSON, and
  // key order does not matter.
  EXPECT_EQ(reply.at("value"), (json{{"os", "windows"}, {"idle", 12}}));
  EXPECT_FALSE(reply.contains("error"));
}

TEST(WebMessageBridge, RefusesWithAnErrorReplyAndKeepsTheId) {
  const Dispatcher dispatcher = snapshot_dispatcher("{}");
  struct Case {
    const char* name;
    std::string message;
    std::string source;
    json id;  // as the reply carries it
  };
  // The look-alike address begins with the complete private origin, so a bare prefix comparison
  // would let it through. An id is repeated when it is a number; text that cannot be parsed and
  // the id "x" both come back as null.
  const Case cases[] = {
      {"a document of another origin", message(1, kPrivateOrigin, "get_native_sensing_snapshot"),
       "https://evil.example/", 1},
      {"a look-alike host", message(2, kPrivateOrigin, "get_native_sensing_snapshot"),
       std::string(kPrivateOrigin) + ".evil.example/", 2},
      {"a message claiming another origin",
       message(3, "https://evil.example", "get_native_sensing_snapshot"), kPage, 3},
      {"a command outside the permission set", message(4, kPrivateOrigin, "fs|read"), kPage, 4},
      {"text that is not JSON", "{not json", kPage, nullptr},
      {"an id that is not a number", message("x", kPrivateOrigin, "get_native_sensing_snapshot"),
       std::string(kPrivateOrigin) + ".evil.example/", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const json reply = json::parse(answer_web_message(dispatcher, c.message, c.source));
    EXPECT_EQ(reply.at("ok"), false);
    EXPECT_EQ(reply.at("id"), c.id);
    EXPECT_TRUE(reply.at("error").is_string());
    EXPECT_FALSE(reply.contains("value"));
  }
}

TEST(WebMessageBridge, AnUnreadableAnswerOfTheHostFailsTheCall) {
  // The command itself succeeds here; it is the host's own answer that does not parse.
  const Dispatcher dispatcher = snapshot_dispatcher("{unfinished");
  const json reply = json::parse(answer_web_message(
      dispatcher, message(5, kPrivateOrigin, "get_native_sensing_snapshot"), kPage));
  EXPECT_EQ(reply.at("ok"), false);
  EXPECT_EQ(reply.at("error"), "the host sent an unreadable answer");
}

TEST(WebMessageBridge, TheScriptJoinsOnlyThePrivateOriginToTheChannel) {
  const std::string script = bridge_web_message_script();
  // dump() adds the quotes and escapes, so the origin has to appear in the script as a complete
  // string literal.
  EXPECT_NE(script.find("location.origin !== " + json(std::string(kPrivateOrigin)).dump()),
            std::string::npos);
  EXPECT_NE(script.find("const CHANNEL = " + json(std::string(kWebMessageChannel)).dump()),
            std::string::npos);
  // No placeholder with this prefix may be left in the finished script.
  EXPECT_EQ(script.find("__VESSAMO_"), std::string::npos);
  // It answers the page script's events, under the names that script uses.
  EXPECT_NE(script.find("\"vessamo:bridge-request\""), std::string::npos);
  EXPECT_NE(script.find("\"vessamo:bridge-reply\""), std::string::npos);
}

}  // namespace
}  // namespace vessamo
