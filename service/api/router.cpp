/*
 * Picks the handler for a request by path and method and passes its answer to a reply callback.
 * Under /api/, two steps first take the POST routes whose answers may come later, from a commit, a
 * worker thread or a stream; what they leave goes to api(), which returns its answer directly. API
 * answers pass through a wrapper that adds the CORS headers, except preflights and export streams.
 * Other paths go to the sandbox page, if enabled, or to the static files. The second handle()
 * waits for the callback and gathers a streamed body into one answer.
 */
#include "api/router.hpp"

#include <future>

#include "api/handlers/decision_api.hpp"
#include "api/handlers/events_api.hpp"
#include "api/handlers/payment_api.hpp"
#include "api/handlers/privacy_api.hpp"
#include "api/handlers/sandbox_page.hpp"
#include "api/json/failure_reply.hpp"
#include "api/json/json_reply.hpp"

namespace vessamo::api {
namespace {

bool starts_with(const std::string& text, std::string_view prefix) {
  return text.compare(0, prefix.size(), prefix) == 0;
}

StringResponse wrong_method(const char* allowed) {
  auto response = error_reply(http::status::method_not_allowed, "method_not_allowed",
                              std::string("use ") + allowed);
  // HTTP requires a 405 to list the permitted methods in Allow.
  response.set(http::field::allow, allowed);
  return response;
}

// The rest of the path after `prefix` when it is one plain segment.
std::optional<std::string> segment_after(const std::string& path, std::string_view prefix) {
  if (!starts_with(path, prefix)) return std::nullopt;
  std::string rest = path.substr(prefix.size());
  // For the prefix "/sandbox/pay/", "/sandbox/pay/A1" gives "A1", while "/sandbox/pay/" and
  // "/sandbox/pay/A1/x" give nothing and the caller goes on to its next route.
  if (rest.empty() || rest.size() > 64 || rest.find('/') != std::string::npos) return std::nullopt;
  return rest;
}

}  // namespace

Router::Router(Context context, StaticFiles& files, CorsPolicy cors, bool sandbox_pages,
               std::chrono::steady_clock::duration export_deadline)
    : context_(std::move(context)),
      files_(files),
      cors_(std::move(cors)),
      sandbox_pages_(sandbox_pages),
      export_deadline_(export_deadline) {}

StringResponse Router::too_large() {
  return error_reply(http::status::payload_too_large, "body_too_large",
                     "request bodies are limited to 64 KiB");
}

StringResponse Router::unreadable(http::status status) {
  if (status == http::status::uri_too_long) {
    return error_reply(status, "url_too_long", "request URLs are limited to 8 KiB");
  }
  if (status == http::status::request_header_fields_too_large) {
    return error_reply(status, "header_too_large", "request headers are limited to 16 KiB");
  }
  // Any status other than the two above becomes a 400, whatever was passed in.
  return error_reply(http::status::bad_request, "malformed_request",
                     "the request is not valid HTTP/1.1");
}

StringResponse Router::busy() {
  auto response = error_reply(http::status::service_unavailable, "busy",
                              "the service is busy with other long work; try again shortly");
  response.set(http::field::retry_after, "5");
  return response;
}

StringResponse Router::stream_failure(std::exception_ptr error) { return failure_reply(error); }

bool Router::run_long(std::function<void()> job) { return long_jobs_.post(std::move(job)); }

void Router::stop_long_jobs() {
  gateway_jobs_.stop();
  // stopping() asks long_jobs_ alone, so this call has to stay for running streams to learn that
  // they must end.
  long_jobs_.stop();
}

bool Router::stopping() const { return long_jobs_.stopping(); }

StringResponse Router::api(const Request& request, const std::string& path, const Query& query) {
  const auto method = request.method();
  // HEAD is answered as GET; the body is dropped on the way out.
  const bool get = method == http::verb::get || method == http::verb::head;
  const bool post = method == http::verb::post;

  // A POST to these paths was already taken by api_committing or api_long, so what arrives here
  // has the wrong method. A route moved out of those two would get a 405 even for POST.
  if (path == "/api/decision" || path == "/api/events") return wrong_method("POST");
  if (path == "/api/privacy/export" || path == "/api/privacy/delete") {
    return wrong_method("POST");
  }
  if (path == "/api/payment/readiness") {
    return get ? get_payment_readiness(context_) : wrong_method("GET, HEAD");
  }
  if (path == "/api/payment/balance") {
    return get ? get_payment_balance(context_, query) : wrong_method("GET, HEAD");
  }
  if (path == "/api/payment/orders") return wrong_method("POST");
  // Must be tested before the prefix match below, which would take "status" for an order id.
  if (path == "/api/payment/orders/status") {
    return get ? get_payment_order_status(context_, query) : wrong_method("GET, HEAD");
  }
  if (const auto id = segment_after(path, "/api/payment/orders/")) {
    return get ? get_payment_order(context_, *id, query) : wrong_method("GET, HEAD");
  }
  if (const auto gateway = segment_after(path, "/api/payment/notify/")) {
    return post ? post_payment_notify(context_, *gateway, request) : wrong_method("POST");
  }
  return error_reply(http::status::not_found, "unknown_route", "no such operation");
}

bool Router::api_committing(const Request& request, const std::string& path, StringReply& reply) {
  if (request.method() != http::verb::post) return false;
  if (path == "/api/decision") {
    post_decision(context_, request, std::move(reply));
    return true;
  }
  if (path == "/api/events") {
    post_event(context_, request, std::move(reply));
    return true;
  }
  return false;
}

bool Router::api_long(const Request& request, const std::string& path, StringReply& reply,
                      const std::string& origin, const Reply& stream_reply) {
  if (request.method() != http::verb::post) return false;
  if (path == "/api/privacy/export") {
    // This call runs on the caller's thread; only the body is left for later, when the stream's
    // produce is called. An exception here is caught in handle().
    auto answer = post_privacy_export(context_, request, export_deadline_);
    if (auto* refusal = std::get_if<StringResponse>(&answer)) {
      reply(std::move(*refusal));
      return true;
    }
    // A stream goes to the undecorated reply, since the wrapper takes only a StringResponse. The
    // CORS fields are therefore written to an empty response and copied over to the stream's
    // header.
    StringResponse permission;
    cors_.decorate(origin, permission);
    auto& header = std::get<StreamResponse>(answer).header;
    for (const auto& field : permission) header.set(field.name_string(), field.value());
    stream_reply(std::move(answer));
    return true;
  }
  if (path == "/api/payment/orders") {
    // A new order asks the payment gateway over the network, for up to its timeout.
    answer_off_loop(gateway_jobs_, request, reply, post_payment_order);
    return true;
  }
  if (path == "/api/privacy/delete") {
    answer_off_loop(long_jobs_, request, reply, post_privacy_delete);
    return true;
  }
  return false;
}

void Router::answer_off_loop(LongJobs& jobs, const Request& request, const StringReply& reply,
                             StringResponse (*handler)(Context&, const Request&)) {
  // The job can run after this call has returned, so it owns a copy of the request and of the
  // reply. The shared pointer keeps the job copyable, as std::function demands.
  auto job = [this, request = std::make_shared<Request>(request), reply, handler] {
    try {
      reply(handler(context_, *request));
    } catch (...) {
      // The try block in handle() does not cover this thread, so a failing handler has to be
      // answered here or the caller would get no answer.
      reply(failure_reply(std::current_exception()));
    }
  };
  // The job holds its own copy of the reply, so this one still works when the job is refused.
  if (!jobs.post(std::move(job))) reply(busy());
}

void Router::handle(const Request& request, Reply reply) {
  const auto target = parse_target(request.target());
  if (!target.valid || target.path.empty() || target.path.front() != '/') {
    return reply(error_reply(http::status::bad_request, "bad_target", "the request path is malformed"));
  }
  const std::string& path = target.path;

  if (starts_with(path, "/api/") || path == "/api") {
    if (request.method() == http::verb::options) return reply(cors_.preflight(request));
    // Every API answer carries the CORS permission for the caller's origin, if any.
    const std::string origin(request[http::field::origin]);
    const bool head = request.method() == http::verb::head;
    // Captures values taken from the request, not the request itself, because a commit or a worker
    // thread may call this after handle() has returned.
    StringReply decorated = [this, origin, head, reply](StringResponse response) {
      cors_.decorate(origin, response);
      // Content-Length stays: the size a GET would have answered.
      if (head) response.body().clear();
      reply(std::move(response));
    };
    try {
      // The order matters: api() answers 405 for the POST routes of the first two steps, so they
      // must have their turn before it.
      if (api_committing(request, path, decorated)) return;
      if (api_long(request, path, decorated, origin, reply)) return;
      decorated(api(request, path, target.query));
    } catch (...) {
      decorated(failure_reply(std::current_exception()));
    }
    return;
  }
  if (sandbox_pages_) {
    // A path with no usable segment falls through to the static files.
    if (const auto number = segment_after(path, "/sandbox/pay/")) {
      try {
        return reply(sandbox_pay_page(context_, request, *number, target.query));
      } catch (...) {
        return reply(failure_reply(std::current_exception()));
      }
    }
  }
  reply(files_.serve(request, path));
}

namespace {

class CollectingSink final : public BodySink {
 public:
  void write(std::string piece) override { body += piece; }
  std::string body;
};

}  // namespace

Response Router::handle(const Request& request) {
  std::promise<Response> answer;
  auto future = answer.get_future();
  // Capturing the promise by reference works because get() below keeps this frame alive until the
  // answer is set. For the same reason this must not run on the loop that has to deliver the
  // answer: it would wait for itself.
  handle(request, [&answer](Response response) { answer.set_value(std::move(response)); });
  auto response = future.get();
  auto* stream = std::get_if<StreamResponse>(&response);
  if (!stream) return response;
  CollectingSink sink;
  try {
    stream->produce(sink);
  } catch (...) {
    // Nothing has been sent yet, so pieces already collected are dropped and a whole error answer
    // takes their place.
    return stream_failure(std::current_exception());
  }
  StringResponse whole;
  whole.base() = stream->header;
  // Assigning the header also copied its version, so the request's version is set after it.
  whole.version(request.version());
  whole.body() = std::move(sink.body);
  whole.prepare_payload();
  return whole;
}

}  // namespace vessamo::api
