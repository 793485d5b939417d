/*
 * Builds JSON answers in layers: a quota answer is an error answer with one more header, an error
 * answer is a JSON object turned into text, and json_text_reply sets the headers they all share.
 */
#include "api/json/json_reply.hpp"

namespace vessamo::api {

StringResponse json_reply(http::status status, const Json& body) {
  // Texts that came in as UTF-8 go out as UTF-8; nothing invalid is echoed.
  return json_text_reply(status, body.dump(-1, ' ', false, Json::error_handler_t::replace));
}

StringResponse json_text_reply(http::status status, std::string body) {
  StringResponse response{status, 11};
  response.set(http::field::content_type, "application/json; charset=utf-8");
  response.set(http::field::cache_control, "no-store");
  response.body() = std::move(body);
  // Sets Content-Length from the body, so it has to come after the body is in place; changing the
  // body later would leave the length wrong.
  response.prepare_payload();
  return response;
}

StringResponse error_reply(http::status status, const std::string& code,
                           const std::string& message) {
  return json_reply(status, Json{{"error", {{"code", code}, {"message", message}}}});
}

StringResponse quota_reply(const std::string& message, std::int64_t retry_after_seconds) {
  auto response = error_reply(http::status::too_many_requests, "quota_exceeded",
                              message + "; try again in " + std::to_string(retry_after_seconds) +
                                  " s");
  response.set(http::field::retry_after, std::to_string(retry_after_seconds));
  return response;
}

}  // namespace vessamo::api
