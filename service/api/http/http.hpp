#pragma once

#include <boost/beast/http.hpp>
#include <cstddef>
#include <functional>
#include <variant>

namespace vessamo::api {

namespace http = boost::beast::http;

using Request = http::request<http::string_body>;
using StringResponse = http::response<http::string_body>;
using FileResponse = http::response<http::file_body>;
// Files are streamed from disk; everything else is built in memory.
using Response = std::variant<StringResponse, FileResponse>;

// Receives the answer to one request, possibly on another thread.
using Reply = std::function<void(Response)>;
using StringReply = std::function<void(StringResponse)>;

// Request bodies above this size are refused with 413.
inline constexpr std::size_t kBodyLimit = 64 * 1024;

}  // namespace vessamo::api
