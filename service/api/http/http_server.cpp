#include "api/http/http_server.hpp"

#include <boost/asio/dispatch.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <chrono>
#include <optional>

namespace vessamo::api {
namespace beast = boost::beast;
namespace net = boost::asio;
namespace ip = net::ip;

namespace {

constexpr auto kIdleTimeout = std::chrono::seconds(30);

class Session : public std::enable_shared_from_this<Session> {
 public:
  Session(ip::tcp::socket&& socket, Router& router) : stream_(std::move(socket)), router_(router) {}

  void run() {
    net::dispatch(stream_.get_executor(),
                  beast::bind_front_handler(&Session::read_header, shared_from_this()));
  }

 private:
  void read_header() {
    parser_.emplace();
    parser_->body_limit(kBodyLimit);
    parser_->header_limit(16 * 1024);
    stream_.expires_after(kIdleTimeout);
    http::async_read_header(stream_, buffer_, *parser_,
                            beast::bind_front_handler(&Session::on_header, shared_from_this()));
  }

  void on_header(beast::error_code error, std::size_t) {
    if (error == http::error::body_limit) return refuse_too_large();
    if (error) return close();
    const auto length = parser_->content_length();
    if (length && *length > kBodyLimit) return refuse_too_large();
    if (beast::iequals(parser_->get()[http::field::expect], "100-continue")) {
      auto go_on = std::make_shared<http::response<http::empty_body>>(http::status::continue_, 11);
      http::async_write(stream_, *go_on,
                        [self = shared_from_this(), go_on](beast::error_code e, std::size_t) {
                          if (e) return self->close();
                          self->read_body();
                        });
      return;
    }
    read_body();
  }

  void read_body() {
    http::async_read(stream_, buffer_, *parser_,
                     beast::bind_front_handler(&Session::on_body, shared_from_this()));
  }

  void on_body(beast::error_code error, std::size_t) {
    if (error == http::error::body_limit) return refuse_too_large();
    if (error) return close();
    const Request request = parser_->release();
    const unsigned version = request.version();
    const bool keep_alive = request.keep_alive();
    // The answer may come from the store's writer thread: back onto this connection's loop.
    router_.handle(request, [self = shared_from_this(), version, keep_alive](Response response) {
      net::dispatch(self->stream_.get_executor(),
                    [self, version, keep_alive, response = std::move(response)]() mutable {
                      self->send(std::move(response), version, keep_alive);
                    });
    });
  }

  void refuse_too_large() {
    // The unread body makes the connection unusable: answer and close.
    const unsigned version = parser_ ? parser_->get().version() : 11;
    send(Router::too_large(), version, false);
  }

  void send(Response response, unsigned version, bool keep_alive) {
    std::visit(
        [&](auto& message) {
          using Message = std::decay_t<decltype(message)>;
          message.version(version);
          message.keep_alive(keep_alive);
          auto held = std::make_shared<Message>(std::move(message));
          const bool close_after = held->need_eof();
          http::async_write(stream_, *held,
                            [self = shared_from_this(), held, close_after](beast::error_code e,
                                                                           std::size_t) {
                              if (e || close_after) return self->close();
                              self->read_header();
                            });
        },
        response);
  }

  void close() {
    beast::error_code ignored;
    stream_.socket().shutdown(ip::tcp::socket::shutdown_send, ignored);
  }

  beast::tcp_stream stream_;
  beast::flat_buffer buffer_;
  std::optional<http::request_parser<http::string_body>> parser_;
  Router& router_;
};

}  // namespace

struct HttpServer::Listener : std::enable_shared_from_this<HttpServer::Listener> {
  explicit Listener(std::vector<net::io_context*> loops)
      : loops(std::move(loops)), acceptor(*this->loops.front()) {}

  void accept() {
    auto& loop = *loops[next++ % loops.size()];
    acceptor.async_accept(loop, [self = shared_from_this()](beast::error_code error,
                                                            ip::tcp::socket socket) {
      if (!self->acceptor.is_open()) return;
      if (!error) {
        beast::error_code ignored;
        // Answers are written whole; waiting for more data to coalesce only adds delay.
        socket.set_option(ip::tcp::no_delay(true), ignored);
        std::make_shared<Session>(std::move(socket), *self->router)->run();
      }
      self->accept();
    });
  }

  std::vector<net::io_context*> loops;
  std::size_t next = 0;
  ip::tcp::acceptor acceptor;
  Router* router = nullptr;
};

HttpServer::HttpServer(std::vector<net::io_context*> loops, const ip::tcp::endpoint& endpoint)
    : listener_(std::make_shared<Listener>(std::move(loops))) {
  auto& acceptor = listener_->acceptor;
  acceptor.open(endpoint.protocol());
  acceptor.set_option(net::socket_base::reuse_address(true));
  acceptor.bind(endpoint);
  acceptor.listen(net::socket_base::max_listen_connections);
}

HttpServer::~HttpServer() = default;

unsigned short HttpServer::port() const { return listener_->acceptor.local_endpoint().port(); }

void HttpServer::start(Router& router) {
  listener_->router = &router;
  listener_->accept();
}

void HttpServer::stop() {
  net::post(listener_->acceptor.get_executor(), [listener = listener_] {
    beast::error_code ignored;
    listener->acceptor.close(ignored);
  });
}

}  // namespace vessamo::api
