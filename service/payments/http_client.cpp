/*
 * A blocking HTTP client built on Boost.Beast's asynchronous operations, so that one deadline can
 * cover a whole request. send splits the address with parse_url, then resolves, connects, shakes
 * hands for https, writes and reads, each through run_step, which drives a private io_context
 * until the step ends or time runs out. Each request opens its own connection; only the timeout
 * and the TLS context are kept between requests. Network failures, timeouts and unusable addresses
 * are thrown as GatewayError, while an HTTP error status is returned like any other answer.
 */
#include "payments/http_client.hpp"

#include <openssl/ssl.h>

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <cctype>
#include <optional>

#include "payments/gateway.hpp"

namespace vessamo::payments {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace bhttp = beast::http;
using Tcp = asio::ip::tcp;
using Deadline = std::chrono::steady_clock::time_point;

// Gateways answer small JSON documents; anything larger is not a gateway answer.
constexpr std::uint64_t kMaxResponseBytes = 1024 * 1024;

std::string lower(std::string text) {
  for (auto& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// Runs one asynchronous step to completion or until the deadline; on expiry `abort` closes
// the connection so the step ends, and the request fails.
template <typename Start, typename Abort>
void run_step(asio::io_context& loop, Deadline deadline, const char* what, Start&& start,
              Abort&& abort) {
  boost::system::error_code result;
  bool done = false;
  // The handler refers to `result` and `done` on this stack frame, so run_step must not return or
  // throw while it is still pending. The extra arguments, such as byte counts, are ignored.
  start([&](boost::system::error_code error, auto&&...) {
    result = error;
    done = true;
  });
  // The loop counts as stopped once the previous step ran out of work; without a restart,
  // run_until would return at once and look like a timeout.
  loop.restart();
  loop.run_until(deadline);
  if (!done) {
    abort();
    // Closing only cancels the step. The loop has to run again so that the cancelled handler is
    // called while the variables it refers to still exist.
    loop.restart();
    loop.run();
    throw GatewayError(std::string("gateway request timed out while ") + what);
  }
  if (result) throw GatewayError(std::string("gateway request failed while ") + what + ": " +
                                 result.message());
}

// The timeout spans one whole send, not each step: with 10 seconds, a lookup that takes 3 leaves 7
// for everything after it.
class BeastHttpClient final : public HttpClient {
 public:
  explicit BeastHttpClient(std::chrono::milliseconds timeout)
      : timeout_(timeout), tls_(asio::ssl::context::tls_client) {
    // Server certificates are checked against the system's trusted authorities, and the handshake
    // fails when the chain does not verify.
    tls_.set_default_verify_paths();
    tls_.set_verify_mode(asio::ssl::verify_peer);
    // Switching off the older protocols leaves TLS 1.2 and later.
    tls_.set_options(asio::ssl::context::default_workarounds | asio::ssl::context::no_sslv2 |
                     asio::ssl::context::no_sslv3 | asio::ssl::context::no_tlsv1 |
                     asio::ssl::context::no_tlsv1_1);
  }

  HttpResponse send(const HttpRequest& request) override {
    const ParsedUrl url = parse_url(request.url);
    const Deadline deadline = std::chrono::steady_clock::now() + timeout_;
    asio::io_context loop(1);

    Tcp::resolver resolver(loop);
    Tcp::resolver::results_type endpoints;
    run_step(
        loop, deadline, "resolving the gateway's address",
        [&](auto handler) {
          resolver.async_resolve(url.host, url.port,
                                 [&endpoints, handler](boost::system::error_code error,
                                                       Tcp::resolver::results_type found) mutable {
                                   // run_step's handler keeps only the error, so the addresses
                                   // found are stored here for the connect step.
                                   endpoints = std::move(found);
                                   handler(error);
                                 });
        },
        [&] { resolver.cancel(); });
    if (!url.https) {
      // Plain HTTP carries signed but readable payment data: only local stand-ins get it.
      for (const auto& entry : endpoints) {
        // Every address found must be loopback, not just the first, because connecting may try any
        // of them. The check uses the same list the connection uses, so the name is not looked up
        // again in between.
        if (!entry.endpoint().address().is_loopback()) {
          throw GatewayError("plain http is allowed only to loopback addresses");
        }
      }
    }

    bhttp::request<bhttp::string_body> message{bhttp::string_to_verb(request.method), url.target,
                                               11};
    if (message.method() == bhttp::verb::unknown) throw GatewayError("unknown HTTP method");
    message.set(bhttp::field::host, url.host);
    message.set(bhttp::field::user_agent, "Vessamo-Service");
    for (const auto& [name, value] : request.headers) message.set(name, value);
    message.body() = request.body;
    // Sets Content-Length from the body, so it must come after the body is assigned. A POST
    // without a body still announces a length of 0.
    if (!request.body.empty() || message.method() == bhttp::verb::post) message.prepare_payload();

    bhttp::response_parser<bhttp::string_body> parser;
    // A body over the limit makes the read step fail, so it ends as a GatewayError rather than
    // filling memory.
    parser.body_limit(kMaxResponseBytes);
    beast::flat_buffer buffer;

    if (url.https) {
      beast::ssl_stream<beast::tcp_stream> stream(loop, tls_);
      auto abort = [&] { beast::get_lowest_layer(stream).close(); };
      // Sent in the handshake so that a server hosting several names can choose the matching
      // certificate.
      if (!SSL_set_tlsext_host_name(stream.native_handle(), url.host.c_str())) {
        throw GatewayError("could not set the TLS server name");
      }
      // Chain verification alone would accept a valid certificate issued for another host; this
      // also ties it to the name requested, and it must be set before the handshake.
      stream.set_verify_callback(asio::ssl::host_name_verification(url.host));
      run_step(loop, deadline, "connecting",
               [&](auto handler) { beast::get_lowest_layer(stream).async_connect(endpoints, handler); },
               abort);
      run_step(loop, deadline, "in the TLS handshake",
               [&](auto handler) { stream.async_handshake(asio::ssl::stream_base::client, handler); },
               abort);
      run_step(loop, deadline, "sending",
               [&](auto handler) { bhttp::async_write(stream, message, handler); }, abort);
      run_step(loop, deadline, "reading the answer",
               [&](auto handler) { bhttp::async_read(stream, buffer, parser, handler); }, abort);
      abort();
    } else {
      beast::tcp_stream stream(loop);
      auto abort = [&] { stream.close(); };
      run_step(loop, deadline, "connecting",
               [&](auto handler) { stream.async_connect(endpoints, handler); }, abort);
      run_step(loop, deadline, "sending",
               [&](auto handler) { bhttp::async_write(stream, message, handler); }, abort);
      run_step(loop, deadline, "reading the answer",
               [&](auto handler) { bhttp::async_read(stream, buffer, parser, handler); }, abort);
      abort();
    }

    auto answer = parser.release();
    HttpResponse response;
    response.status = answer.result_int();
    for (const auto& field : answer) {
      // Names are lowered so callers can look them up in one spelling. When a header is repeated,
      // the last value replaces the earlier ones.
      response.headers[lower(std::string(field.name_string()))] = std::string(field.value());
    }
    response.body = std::move(answer.body());
    return response;
  }

 private:
  std::chrono::milliseconds timeout_;
  asio::ssl::context tls_;
};

}  // namespace

ParsedUrl parse_url(const std::string& url) {
  ParsedUrl parsed;
  std::string rest;
  if (url.rfind("https://", 0) == 0) {
    parsed.https = true;
    rest = url.substr(8);
  } else if (url.rfind("http://", 0) == 0) {
    rest = url.substr(7);
  } else {
    throw GatewayError("gateway address must start with http:// or https://");
  }
  const auto slash = rest.find_first_of("/?");
  std::string authority = rest.substr(0, slash);
  parsed.target = slash == std::string::npos ? "/" : rest.substr(slash);
  if (parsed.target.front() == '?') parsed.target.insert(0, "/");
  // An '@' would put user information before the host, which is refused rather than mistaken for
  // part of the name.
  if (authority.empty() || authority.find('@') != std::string::npos) {
    throw GatewayError("gateway address has no usable host");
  }
  // An IPv6 address stands in brackets because it contains colons itself: "[::1]:8080" gives host
  // "::1" and port "8080".
  if (authority.front() == '[') {
    const auto close = authority.find(']');
    if (close == std::string::npos) throw GatewayError("gateway address has a malformed host");
    parsed.host = authority.substr(1, close - 1);
    if (close + 1 < authority.size()) {
      if (authority[close + 1] != ':') throw GatewayError("gateway address has a malformed host");
      parsed.port = authority.substr(close + 2);
    }
  } else {
    const auto colon = authority.rfind(':');
    parsed.host = authority.substr(0, colon);
    if (colon != std::string::npos) parsed.port = authority.substr(colon + 1);
  }
  if (parsed.port.empty()) parsed.port = parsed.https ? "443" : "80";
  for (const char c : parsed.port) {
    if (!std::isdigit(static_cast<unsigned char>(c))) {
      throw GatewayError("gateway address has a malformed port");
    }
  }
  if (parsed.host.empty()) throw GatewayError("gateway address has no host");
  return parsed;
}

std::shared_ptr<HttpClient> make_http_client(std::chrono::milliseconds timeout) {
  return std::make_shared<BeastHttpClient>(timeout);
}

}  // namespace vessamo::payments
