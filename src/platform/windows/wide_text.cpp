#include "platform/windows/wide_text.hpp"

#include "lib/text/utf16.hpp"

namespace vessamo::windows_host {

// wchar_t is a UTF-16 code unit on Windows, so the shared, tested conversion serves.
std::wstring to_wide(std::string_view utf8) {
  const std::u16string units = utf16_from_utf8(utf8);
  return std::wstring(units.begin(), units.end());
}

std::string to_utf8(std::wstring_view wide) {
  return utf8_from_utf16(
      std::u16string_view(reinterpret_cast<const char16_t*>(wide.data()), wide.size()));
}

}  // namespace vessamo::windows_host
