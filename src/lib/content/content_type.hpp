#pragma once
// Content type of an embedded file: from the bytes where they carry a recognisable
// signature, otherwise from the last "."-separated part of the requested path.

#include <string>
#include <string_view>

namespace vessamo {

std::string content_type_for(std::string_view path, std::string_view body);

// The header value: text types carry "; charset=utf-8" (the embedded documents are
// UTF-8 and the web view must not guess).
std::string content_type_header(std::string_view mime_type);

}  // namespace vessamo
