#pragma once

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "api/router.hpp"

namespace vessamo::api {

// HTTP/1.1 with keep-alive on Boost.Beast. Each connection reads one request at a time;
// a body above 64 KiB is refused with 413 before it is read, and "Expect: 100-continue"
// is answered only for bodies within the limit. A request that cannot be read gets its
// status (400, 414, 431) before the connection closes. Connections are dealt in turn to
// the event loops, one loop per thread, so that a connection never needs a lock of its
// own. Past `max_connections` open ones, a new connection gets 503 and is closed; when the
// process runs out of descriptors, accepting pauses (50 ms, doubling to 1 s) instead of
// retrying at once.
// The status line and header fields of `response` as they go out before its body, the
// same bytes Beast's serializer writes.
std::string response_head(const StringResponse& response);

class HttpServer {
 public:
  // Binds at once, so that the port is known before the router is built. The first loop
  // accepts; connections go to all of them in turn. `max_connections` 0: the default.
  HttpServer(std::vector<boost::asio::io_context*> loops,
             const boost::asio::ip::tcp::endpoint& endpoint, std::size_t max_connections = 0);
  ~HttpServer();

  // Sized from the process's descriptor limit, leaving room for the database, logs and
  // the files being served.
  static std::size_t default_max_connections();

  // The bound port (the chosen one when 0 was asked for).
  unsigned short port() const;
  std::size_t max_connections() const;
  void start(Router& router);
  void stop();

 private:
  struct Listener;
  std::shared_ptr<Listener> listener_;
};

}  // namespace vessamo::api
