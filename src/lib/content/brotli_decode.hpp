#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace vessamo {

// Decodes one complete Brotli stream. `expected_size` sizes the buffer; the stream
// decides the real length. Throws std::runtime_error for a damaged stream.
std::string brotli_decode(std::string_view stream, std::size_t expected_size);

}  // namespace vessamo
