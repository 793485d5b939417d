#pragma once
// Decodes the embedded PNG icons with the Windows Imaging Component.

#include <string_view>

#include "lib/startup/app_context.hpp"

namespace vessamo::windows_host {

// Throws std::runtime_error when the image cannot be decoded.
RgbaImage decode_image(std::string_view encoded);

}  // namespace vessamo::windows_host
