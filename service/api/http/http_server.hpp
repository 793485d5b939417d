#pragma once

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <memory>
#include <vector>

#include "api/router.hpp"

namespace vessamo::api {

// HTTP/1.1 with keep-alive on Boost.Beast. Each connection reads one request at a time;
// a body above 64 KiB is refused with 413 before it is read, and "Expect: 100-continue"
// is answered only for bodies within the limit. Connections are dealt in turn to the
// event loops, one loop per thread, so that a connection never needs a lock of its own.
class HttpServer {
 public:
  // Binds at once, so that the port is known before the router is built. The first loop
  // accepts; connections go to all of them in turn.
  HttpServer(std::vector<boost::asio::io_context*> loops,
             const boost::asio::ip::tcp::endpoint& endpoint);
  ~HttpServer();

  // The bound port (the chosen one when 0 was asked for).
  unsigned short port() const;
  void start(Router& router);
  void stop();

 private:
  struct Listener;
  std::shared_ptr<Listener> listener_;
};

}  // namespace vessamo::api
