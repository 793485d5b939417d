/*
 * Decompresses a Brotli stream held entirely in memory by driving the streaming decoder in a loop
 * and doubling the output string whenever it fills up.
 */
#include "lib/content/brotli_decode.hpp"

#include <brotli/decode.h>

#include <memory>
#include <stdexcept>

namespace vessamo {

std::string brotli_decode(std::string_view stream, std::size_t expected_size) {
  std::unique_ptr<BrotliDecoderState, decltype(&BrotliDecoderDestroyInstance)> state(
      BrotliDecoderCreateInstance(nullptr, nullptr, nullptr), &BrotliDecoderDestroyInstance);
  if (!state) throw std::runtime_error("cannot create a Brotli decoder");

  // An expected size of 0 starts at 64 bytes, because doubling an empty buffer would leave it
  // empty and the loop could not advance.
  std::string out(expected_size > 0 ? expected_size : 64, '\0');
  std::size_t available_in = stream.size();
  auto next_in = reinterpret_cast<const uint8_t*>(stream.data());
  std::size_t written = 0;
  for (;;) {
    std::size_t available_out = out.size() - written;
    // Taken anew in each round since the resize below may move the buffer, while next_in and
    // available_in carry on from where the decoder stopped.
    auto next_out = reinterpret_cast<uint8_t*>(out.data() + written);
    const auto result = BrotliDecoderDecompressStream(state.get(), &available_in, &next_in,
                                                      &available_out, &next_out, nullptr);
    written = out.size() - available_out;
    if (result == BROTLI_DECODER_RESULT_SUCCESS) {
      if (available_in != 0) throw std::runtime_error("trailing bytes after the Brotli stream");
      out.resize(written);
      return out;
    }
    if (result == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT) {
      out.resize(out.size() * 2);
      continue;
    }
    // The whole input was handed over at once, so a request for more means that the stream ends
    // too early.
    if (result == BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT) {
      throw std::runtime_error("truncated Brotli stream");
    }
    throw std::runtime_error(std::string("damaged Brotli stream: ") +
                             BrotliDecoderErrorString(BrotliDecoderGetErrorCode(state.get())));
  }
}

}  // namespace vessamo
