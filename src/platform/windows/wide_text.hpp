#pragma once
// UTF-8 (the host's own text) to and from UTF-16 (the Windows API's).

#include <string>
#include <string_view>

namespace vessamo::windows_host {

std::wstring to_wide(std::string_view utf8);
std::string to_utf8(std::wstring_view wide);

}  // namespace vessamo::windows_host
