#include "api/http/http_server.hpp"

#include <sys/resource.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <boost/asio/dispatch.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <iostream>
#include <mutex>
#include <optional>
#include <string_view>
#include <vector>

namespace vessamo::api {
namespace beast = boost::beast;
namespace net = boost::asio;
namespace ip = net::ip;

namespace {

using Clock = std::chrono::steady_clock;

constexpr auto kIdleTimeout = std::chrono::seconds(30);
constexpr std::size_t kHeaderLimit = 16 * 1024;
constexpr std::size_t kTargetLimit = 8 * 1024;
// Answers up to this size go out in one write; larger ones piece by piece, each piece
// with its own timeout.
constexpr std::size_t kWholeAnswer = 64 * 1024;
// Descriptors kept for everything but connections: the database and its journal, logs,
// files being served, export readers, PostgreSQL connections.
constexpr std::size_t kReservedDescriptors = 64;

using Count = std::atomic<std::size_t>;

// The status for a request that cannot be read, or none when the peer went or fell silent.
std::optional<http::status> refusal_for(const beast::error_code& error,
                                        const beast::flat_buffer& buffer) {
  if (error == http::error::body_limit) return http::status::payload_too_large;
  if (error == http::error::header_limit) {
    // Without a line end in all that was read, the request line alone is too long: the URL.
    const auto data = buffer.data();
    const std::string_view read(static_cast<const char*>(data.data()), data.size());
    return read.find("\r\n") == std::string_view::npos
               ? http::status::uri_too_long
               : http::status::request_header_fields_too_large;
  }
  if (error.category() != http::make_error_code(http::error::bad_method).category()) {
    return std::nullopt;
  }
  if (error == http::error::end_of_stream || error == http::error::partial_message ||
      error == http::error::short_read) {
    return std::nullopt;
  }
  return http::status::bad_request;
}

// Work handed to one event loop from other threads. The store's writer answers a whole
// batch at once: the loop is woken once for all of it instead of once per answer.
class Mailbox : public std::enable_shared_from_this<Mailbox> {
 public:
  explicit Mailbox(net::io_context& loop) : loop_(loop) {}

  // True on the loop's own thread, where work needs no handing over.
  bool on_loop() const { return loop_.get_executor().running_in_this_thread(); }

  void deliver(std::function<void()> task) {
    bool wake = false;
    {
      std::lock_guard lock(mutex_);
      wake = tasks_.empty();
      tasks_.push_back(std::move(task));
    }
    if (wake) net::post(loop_, [self = shared_from_this()] { self->run_all(); });
  }

 private:
  void run_all() {
    std::vector<std::function<void()>> tasks;
    {
      std::lock_guard lock(mutex_);
      tasks.swap(tasks_);
    }
    for (auto& task : tasks) task();
  }

  net::io_context& loop_;
  std::mutex mutex_;
  std::vector<std::function<void()>> tasks_;
};

class Session : public std::enable_shared_from_this<Session> {
 public:
  Session(ip::tcp::socket&& socket, Router& router, std::shared_ptr<Count> open,
          std::shared_ptr<Mailbox> mailbox)
      : stream_(std::move(socket)),
        router_(router),
        open_(std::move(open)),
        mailbox_(std::move(mailbox)) {}
  ~Session() { --*open_; }
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  void run() {
    net::dispatch(stream_.get_executor(),
                  beast::bind_front_handler(&Session::read_header, shared_from_this()));
  }

 private:
  // What the loop writing a streamed body and the thread producing it share.
  struct StreamState {
    std::mutex mutex;
    std::condition_variable changed;
    bool writing = false;  // a piece is on its way
    bool broken = false;   // the connection failed or was cut
  };

  // Hands pieces from the producing thread to the connection's loop, one at a time.
  class StreamSink final : public BodySink {
   public:
    StreamSink(std::shared_ptr<Session> session, std::shared_ptr<StreamState> state,
               Clock::time_point deadline)
        : session_(std::move(session)), state_(std::move(state)), deadline_(deadline) {}

    void write(std::string piece) override {
      if (piece.empty()) return;  // an empty chunk would end the body
      check();
      {
        std::lock_guard lock(state_->mutex);
        if (state_->broken) throw StreamCut("the connection failed");
        state_->writing = true;
      }
      sent_ = true;
      net::post(session_->stream_.get_executor(),
                [session = session_, piece = std::make_shared<std::string>(std::move(piece))] {
                  session->write_piece(piece);
                });
      std::unique_lock lock(state_->mutex);
      while (state_->writing && !state_->broken) {
        state_->changed.wait_for(lock, std::chrono::milliseconds(100));
        lock.unlock();
        check();
        lock.lock();
      }
      if (state_->broken) throw StreamCut("the connection failed");
    }

    bool sent() const { return sent_; }

   private:
    void check() const {
      if (session_->router_.stopping()) throw StreamCut("the service is stopping");
      if (Clock::now() > deadline_) throw StreamCut("its deadline passed");
    }

    std::shared_ptr<Session> session_;
    std::shared_ptr<StreamState> state_;
    Clock::time_point deadline_;
    bool sent_ = false;
  };

  void read_header() {
    parser_.emplace();
    parser_->body_limit(kBodyLimit);
    parser_->header_limit(kHeaderLimit);
    stream_.expires_after(kIdleTimeout);
    http::async_read_header(stream_, buffer_, *parser_,
                            beast::bind_front_handler(&Session::on_header, shared_from_this()));
  }

  void on_header(beast::error_code error, std::size_t) {
    if (error) return refuse_or_close(error);
    if (parser_->get().target().size() > kTargetLimit) {
      return refuse(http::status::uri_too_long);
    }
    const auto length = parser_->content_length();
    if (length && *length > kBodyLimit) return refuse(http::status::payload_too_large);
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
    if (error) return refuse_or_close(error);
    const Request request = parser_->release();
    const unsigned version = request.version();
    const bool keep_alive = request.keep_alive();
    // The answer may come from the store's writer thread: back onto this connection's loop.
    router_.handle(request, [self = shared_from_this(), version, keep_alive](Response response) {
      if (self->mailbox_->on_loop()) {
        return self->send(std::move(response), version, keep_alive);
      }
      auto held = std::make_shared<Response>(std::move(response));
      self->mailbox_->deliver([self, version, keep_alive, held] {
        self->send(std::move(*held), version, keep_alive);
      });
    });
  }

  void refuse_or_close(const beast::error_code& error) {
    if (const auto status = refusal_for(error, buffer_)) return refuse(*status);
    close();
  }

  // What is left of the request makes the connection unusable: answer and close.
  void refuse(http::status status) {
    refused_ = true;
    const unsigned version = parser_ && parser_->is_header_done() ? parser_->get().version() : 11;
    send(status == http::status::payload_too_large ? Router::too_large()
                                                   : Router::unreadable(status),
         version, false);
  }

  void send(Response response, unsigned version, bool keep_alive) {
    if (auto* stream = std::get_if<StreamResponse>(&response)) {
      return start_stream(std::move(*stream), version, keep_alive);
    }
    if (auto* message = std::get_if<StringResponse>(&response);
        message && !message->chunked() && message->body().size() <= kWholeAnswer) {
      message->version(version);
      message->keep_alive(keep_alive);
      return write_whole(std::make_shared<StringResponse>(std::move(*message)));
    }
    std::visit(
        [&](auto& message) {
          using Message = std::decay_t<decltype(message)>;
          if constexpr (!std::is_same_v<Message, StreamResponse>) {
            message.version(version);
            message.keep_alive(keep_alive);
            auto held = std::make_shared<Message>(std::move(message));
            using Serializer = http::response_serializer<typename Message::body_type>;
            write_some(held, std::make_shared<Serializer>(*held), held->need_eof());
          }
        },
        response);
  }

  // A small answer in one write, head and body side by side: one system call, and no
  // serializer to walk the header piece by piece.
  void write_whole(std::shared_ptr<StringResponse> held) {
    stream_.expires_after(kIdleTimeout);
    auto head = std::make_shared<std::string>(response_head(*held));
    const bool close_after = held->need_eof();
    const std::array<net::const_buffer, 2> buffers{net::buffer(*head), net::buffer(held->body())};
    net::async_write(stream_, buffers,
                     [self = shared_from_this(), held, head, close_after](beast::error_code e,
                                                                          std::size_t) {
                       if (e) return self->close();
                       if (close_after) return self->close();
                       self->read_header();
                     });
  }

  // A piece at a time, each with its own timeout: a large file to a slow reader is cut only
  // when the reader stalls, not when the whole takes longer than one timeout.
  template <typename Message, typename Serializer>
  void write_some(std::shared_ptr<Message> held, std::shared_ptr<Serializer> serializer,
                  bool close_after) {
    stream_.expires_after(kIdleTimeout);
    http::async_write_some(
        stream_, *serializer,
        [self = shared_from_this(), held, serializer, close_after](beast::error_code e,
                                                                   std::size_t) {
          if (e) return self->close();
          if (!serializer->is_done()) return self->write_some(held, serializer, close_after);
          if (close_after) return self->close();
          self->read_header();
        });
  }

  // The header goes out with the first piece, so that a failure before it still gets a
  // proper answer; the body goes in chunks.
  void start_stream(StreamResponse response, unsigned version, bool keep_alive) {
    head_.emplace();
    head_->base() = std::move(response.header);
    head_->version(version);
    head_->keep_alive(keep_alive);
    head_->chunked(true);
    head_sent_ = false;
    stream_keep_alive_ = keep_alive;
    auto state = std::make_shared<StreamState>();
    stream_state_ = state;
    const auto deadline = Clock::now() + response.deadline;
    auto job = [self = shared_from_this(), state, deadline, version, keep_alive,
                produce = std::move(response.produce)] {
      StreamSink sink(self, state, deadline);
      try {
        produce(sink);
        net::post(self->stream_.get_executor(), [self] { self->finish_stream(); });
      } catch (...) {
        auto error = std::current_exception();
        if (!sink.sent()) {
          net::post(self->stream_.get_executor(), [self, error, version, keep_alive] {
            self->send(Router::stream_failure(error), version, keep_alive);
          });
          return;
        }
        try {
          std::rethrow_exception(error);
        } catch (const std::exception& e) {
          std::cerr << "streamed answer cut: " << e.what() << '\n';
        } catch (...) {
          std::cerr << "streamed answer cut\n";
        }
        net::post(self->stream_.get_executor(), [self] { self->cut(); });
      }
    };
    if (!router_.run_long(std::move(job))) send(Router::busy(), version, keep_alive);
  }

  // Sends the header unless it went already, then `then`.
  template <typename Then>
  void with_head(Then then) {
    stream_.expires_after(kIdleTimeout);
    if (head_sent_) return then();
    head_sent_ = true;
    auto serializer = std::make_shared<http::response_serializer<http::empty_body>>(*head_);
    http::async_write_header(
        stream_, *serializer,
        [self = shared_from_this(), serializer, then = std::move(then)](beast::error_code e,
                                                                        std::size_t) {
          if (e) return self->stream_broken();
          then();
        });
  }

  void write_piece(const std::shared_ptr<std::string>& piece) {
    with_head([self = shared_from_this(), piece] {
      net::async_write(self->stream_, http::make_chunk(net::buffer(*piece)),
                       [self, piece](beast::error_code e, std::size_t) {
                         auto& state = *self->stream_state_;
                         {
                           std::lock_guard lock(state.mutex);
                           state.writing = false;
                           if (e) state.broken = true;
                         }
                         state.changed.notify_all();
                       });
    });
  }

  void finish_stream() {
    with_head([self = shared_from_this()] {
      net::async_write(self->stream_, http::make_chunk_last(),
                       [self](beast::error_code e, std::size_t) {
                         self->stream_state_.reset();
                         if (e || !self->stream_keep_alive_) return self->close();
                         self->read_header();
                       });
    });
  }

  void stream_broken() {
    if (!stream_state_) return;
    auto& state = *stream_state_;
    {
      std::lock_guard lock(state.mutex);
      state.writing = false;
      state.broken = true;
    }
    state.changed.notify_all();
  }

  // Ends a body already under way without its closing chunk: the peer sees it cut.
  void cut() {
    stream_broken();
    beast::error_code ignored;
    stream_.socket().shutdown(ip::tcp::socket::shutdown_both, ignored);
    stream_.close();
  }

  void close() {
    beast::error_code ignored;
    stream_.socket().shutdown(ip::tcp::socket::shutdown_send, ignored);
    // After a refusal the peer may still be sending: read and drop it for a moment, so that
    // closing with unread data does not reset the connection before the answer is read.
    if (refused_) drain();
  }

  void drain() {
    stream_.expires_after(std::chrono::seconds(2));
    stream_.async_read_some(net::buffer(drained_),
                            [self = shared_from_this()](beast::error_code e, std::size_t) {
                              if (!e) self->drain();
                            });
  }

  beast::tcp_stream stream_;
  beast::flat_buffer buffer_;
  std::optional<http::request_parser<http::string_body>> parser_;
  Router& router_;
  std::shared_ptr<Count> open_;
  std::shared_ptr<Mailbox> mailbox_;  // of this connection's loop
  bool refused_ = false;
  std::array<char, 4096> drained_{};
  // The streamed answer under way, if any.
  std::optional<http::response<http::empty_body>> head_;
  bool head_sent_ = false;
  bool stream_keep_alive_ = false;
  std::shared_ptr<StreamState> stream_state_;
};

// What a connection past the limit gets before it is closed.
constexpr std::string_view kBusyAnswer =
    "HTTP/1.1 503 Service Unavailable\r\n"
    "Content-Type: application/json; charset=utf-8\r\n"
    "Cache-Control: no-store\r\n"
    "Retry-After: 1\r\n"
    "Connection: close\r\n"
    "Content-Length: 92\r\n"
    "\r\n"
    R"({"error":{"code":"too_many_connections","message":"the service is at its connection limit"}})";

bool out_of_resources(const beast::error_code& error) {
  return error == net::error::no_descriptors || error == net::error::no_buffer_space ||
         error == net::error::no_memory ||
         error == boost::system::errc::too_many_files_open_in_system;
}

}  // namespace

std::string response_head(const StringResponse& response) {
  const unsigned version = response.version();
  const unsigned code = response.result_int();
  const auto reason = response.reason();
  std::string head;
  head.reserve(512);
  head += "HTTP/";
  head += static_cast<char>('0' + version / 10);
  head += '.';
  head += static_cast<char>('0' + version % 10);
  head += ' ';
  head += static_cast<char>('0' + code / 100);
  head += static_cast<char>('0' + code / 10 % 10);
  head += static_cast<char>('0' + code % 10);
  head += ' ';
  head.append(reason.data(), reason.size());
  head += "\r\n";
  for (const auto& field : response) {
    const auto name = field.name_string();
    const auto value = field.value();
    head.append(name.data(), name.size());
    head += ": ";
    head.append(value.data(), value.size());
    head += "\r\n";
  }
  head += "\r\n";
  return head;
}

struct HttpServer::Listener : std::enable_shared_from_this<HttpServer::Listener> {
  Listener(std::vector<net::io_context*> loops, std::size_t max_connections)
      : loops(std::move(loops)),
        acceptor(*this->loops.front()),
        retry(*this->loops.front()),
        max_connections(max_connections) {
    for (auto* loop : this->loops) mailboxes.push_back(std::make_shared<Mailbox>(*loop));
  }

  void accept() {
    const std::size_t index = next++ % loops.size();
    acceptor.async_accept(*loops[index], [self = shared_from_this(), index](
                                             beast::error_code error, ip::tcp::socket socket) {
      if (!self->acceptor.is_open()) return;
      if (error) return self->accept_failed(error);
      self->pause = {};
      if (*self->open >= self->max_connections) {
        refuse(socket);
      } else {
        beast::error_code ignored;
        // Answers are written whole; waiting for more data to coalesce only adds delay.
        socket.set_option(ip::tcp::no_delay(true), ignored);
        ++*self->open;
        std::make_shared<Session>(std::move(socket), *self->router, self->open,
                                  self->mailboxes[index])
            ->run();
      }
      self->accept();
    });
  }

  // Out of descriptors or memory, accepting again at once would fail again at once: wait,
  // longer each time, until a connection is accepted.
  void accept_failed(const beast::error_code& error) {
    if (!out_of_resources(error)) return accept();
    if (pause == std::chrono::milliseconds{}) {
      std::cerr << "vessamo-service: cannot accept connections (" << error.message()
                << "); retrying with pauses\n";
    }
    pause = std::clamp(pause * 2, std::chrono::milliseconds(50), std::chrono::milliseconds(1000));
    retry.expires_after(pause);
    retry.async_wait([self = shared_from_this()](beast::error_code e) {
      if (!e && self->acceptor.is_open()) self->accept();
    });
  }

  // Quickly, without a session: nothing is read, and the answer fits the socket's buffer.
  static void refuse(ip::tcp::socket& socket) {
    beast::error_code ignored;
    socket.non_blocking(true, ignored);
    socket.write_some(net::buffer(kBusyAnswer.data(), kBusyAnswer.size()), ignored);
    socket.shutdown(ip::tcp::socket::shutdown_send, ignored);
    socket.close(ignored);
  }

  std::vector<net::io_context*> loops;
  std::vector<std::shared_ptr<Mailbox>> mailboxes;  // one per loop
  std::size_t next = 0;
  ip::tcp::acceptor acceptor;
  net::steady_timer retry;
  std::chrono::milliseconds pause{};
  const std::size_t max_connections;
  std::shared_ptr<Count> open = std::make_shared<Count>(0);
  Router* router = nullptr;
};

std::size_t HttpServer::default_max_connections() {
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return 4096;
  const auto descriptors = static_cast<std::size_t>(limit.rlim_cur);
  // Under a small limit, half goes to connections.
  return descriptors > 2 * kReservedDescriptors ? descriptors - kReservedDescriptors
                                                : std::max<std::size_t>(1, descriptors / 2);
}

HttpServer::HttpServer(std::vector<net::io_context*> loops, const ip::tcp::endpoint& endpoint,
                       std::size_t max_connections)
    : listener_(std::make_shared<Listener>(
          std::move(loops), max_connections ? max_connections : default_max_connections())) {
  auto& acceptor = listener_->acceptor;
  acceptor.open(endpoint.protocol());
  acceptor.set_option(net::socket_base::reuse_address(true));
  acceptor.bind(endpoint);
  acceptor.listen(net::socket_base::max_listen_connections);
}

HttpServer::~HttpServer() = default;

unsigned short HttpServer::port() const { return listener_->acceptor.local_endpoint().port(); }

std::size_t HttpServer::max_connections() const { return listener_->max_connections; }

void HttpServer::start(Router& router) {
  listener_->router = &router;
  listener_->accept();
}

void HttpServer::stop() {
  net::post(listener_->acceptor.get_executor(), [listener = listener_] {
    beast::error_code ignored;
    listener->acceptor.close(ignored);
    listener->retry.cancel();
  });
}

}  // namespace vessamo::api
