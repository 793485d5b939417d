// Fuzzes the resolver's path handling and the bridge's message parsing with
// arbitrary request URLs and messages.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "lib/bridge/dispatcher.hpp"
#include "lib/content/navigation_policy.hpp"
#include "lib/content/resolver.hpp"
#include "lib/text/utf8.hpp"
#include "../test_content.hpp"

namespace {

void check(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

// libFuzzer calls the entry point by this name.
// NOLINTNEXTLINE(readability-identifier-naming)
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace vessamo;
  static const Resolver resolver(test_content::files(), [](std::string_view line) {
    check(is_valid_utf8(line.substr(0, line.find('`'))));
  });
  static const Resolver index_only(test_content::files());
  static const Dispatcher dispatcher("vessamo://localhost");

  const std::string_view input(reinterpret_cast<const char*>(data), size);

  // As a path of the private origin.
  const std::string url = std::string(kPrivateOriginRoot) + std::string(input);
  const HttpResponse response = resolver.resolve(url, kPrivateOrigin);
  check(response.status == 200);
  check(!response.mime_type.empty());
  check(resolver.find("index.html") != nullptr);

  // As a whole URL, which may name another origin.
  const HttpResponse any = index_only.resolve(input, kPrivateOrigin);
  check(any.status == 200 || any.status == 404);
  check((any.status == 200) == private_origin_path(input).has_value());

  // Decoding never produces invalid UTF-8.
  check(is_valid_utf8(percent_decode(input)));
  check(is_valid_utf8(utf8_lossy(input)));
  check(utf16_length(input) <= input.size() * 2);

  (void)judge_navigation(input);

  // As a bridge message: refused or answered, never a crash. No handlers are added,
  // so nothing outside this process is touched.
  const CommandResult result = dispatcher.handle_message(input, "vessamo://localhost/");
  check(!result.ok);
  return 0;
}
