#include "lib/content/brotli_decode.hpp"

#include <brotli/decode.h>

#include <memory>
#include <stdexcept>

namespace vessamo {

std::string brotliDecode(std::string_view stream, std::size_t expectedSize) {
  std::unique_ptr<BrotliDecoderState, decltype(&BrotliDecoderDestroyInstance)> state(
      BrotliDecoderCreateInstance(nullptr, nullptr, nullptr), &BrotliDecoderDestroyInstance);
  if (!state) throw std::runtime_error("cannot create a Brotli decoder");

  std::string out(expectedSize > 0 ? expectedSize : 64, '\0');
  std::size_t availableIn = stream.size();
  auto nextIn = reinterpret_cast<const uint8_t*>(stream.data());
  std::size_t written = 0;
  for (;;) {
    std::size_t availableOut = out.size() - written;
    auto nextOut = reinterpret_cast<uint8_t*>(out.data() + written);
    const auto result = BrotliDecoderDecompressStream(state.get(), &availableIn, &nextIn,
                                                      &availableOut, &nextOut, nullptr);
    written = out.size() - availableOut;
    if (result == BROTLI_DECODER_RESULT_SUCCESS) {
      if (availableIn != 0) throw std::runtime_error("trailing bytes after the Brotli stream");
      out.resize(written);
      return out;
    }
    if (result == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT) {
      out.resize(out.size() * 2);
      continue;
    }
    if (result == BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT) {
      throw std::runtime_error("truncated Brotli stream");
    }
    throw std::runtime_error(std::string("damaged Brotli stream: ") +
                             BrotliDecoderErrorString(BrotliDecoderGetErrorCode(state.get())));
  }
}

}  // namespace vessamo
