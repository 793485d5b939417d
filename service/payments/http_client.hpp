#pragma once

#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace vessamo::payments {

struct HttpRequest {
  std::string method;
  std::string url;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
};

struct HttpResponse {
  unsigned status = 0;
  std::map<std::string, std::string> headers;  // lower-case names
  std::string body;
};

// Outbound requests to payment gateways. HTTPS verifies the peer against the system's
// trust store; plain HTTP is allowed only to loopback addresses (local stand-ins).
class HttpClient {
 public:
  virtual ~HttpClient() = default;
  // Throws GatewayError on a refused address, network failure or timeout.
  virtual HttpResponse send(const HttpRequest& request) = 0;
};

// `timeout` bounds each request as a whole: resolving, connecting, the handshake, writing
// and reading.
std::shared_ptr<HttpClient> make_http_client(std::chrono::milliseconds timeout);

// The parts of an absolute http(s) address; `target` is the path with its query.
struct ParsedUrl {
  bool https = false;
  std::string host;
  std::string port;
  std::string target;
};
// Throws GatewayError for anything but an absolute http or https address.
ParsedUrl parse_url(const std::string& url);

}  // namespace vessamo::payments
