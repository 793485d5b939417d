#pragma once

#include <boost/beast/http.hpp>
#include <chrono>
#include <cstddef>
#include <functional>
#include <stdexcept>
#include <string>
#include <variant>

namespace vessamo::api {

namespace http = boost::beast::http;

using Request = http::request<http::string_body>;
using StringResponse = http::response<http::string_body>;
using FileResponse = http::response<http::file_body>;

// Where a streamed body goes, piece by piece.
class BodySink {
 public:
  // Returns once `piece` is on its way to the peer, so that an answer holds one piece at
  // a time. Throws StreamCut when the peer is gone, the answer's deadline has passed or
  // the service stops.
  virtual void write(std::string piece) = 0;

 protected:
  ~BodySink() = default;
};

struct StreamCut : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// An answer whose body is produced while it goes out, in chunks, by `produce` on a thread
// for long work, never on an event loop. Until `produce` writes its first piece, a failure
// (an exception) still gets a proper error answer; after it, the connection is closed
// without the closing chunk, so that the peer sees a cut answer, never a short success.
struct StreamResponse {
  http::response_header<> header;  // status and content headers; the framing is the server's
  std::function<void(BodySink&)> produce;
  std::chrono::steady_clock::duration deadline;  // for the whole answer
};

// Files are streamed from disk, long answers produced while they are sent; everything else
// is built in memory.
using Response = std::variant<StringResponse, FileResponse, StreamResponse>;

// Receives the answer to one request, possibly on another thread.
using Reply = std::function<void(Response)>;
using StringReply = std::function<void(StringResponse)>;

// Request bodies above this size are refused with 413.
inline constexpr std::size_t kBodyLimit = 64 * 1024;

}  // namespace vessamo::api
