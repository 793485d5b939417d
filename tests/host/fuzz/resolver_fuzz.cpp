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

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace vessamo;
  static const Resolver resolver(test_content::files(), [](std::string_view line) {
    check(isValidUtf8(line.substr(0, line.find('`'))));
  });
  static const Resolver indexOnly(test_content::files());
  static const Dispatcher dispatcher("vessamo://localhost");

  const std::string_view input(reinterpret_cast<const char*>(data), size);

  // As a path of the private origin.
  const std::string url = std::string(kPrivateOriginRoot) + std::string(input);
  const HttpResponse response = resolver.resolve(url, kPrivateOrigin);
  check(response.status == 200);
  check(!response.mimeType.empty());
  check(resolver.find("index.html") != nullptr);

  // As a whole URL, which may name another origin.
  const HttpResponse any = indexOnly.resolve(input, kPrivateOrigin);
  check(any.status == 200 || any.status == 404);
  check((any.status == 200) == privateOriginPath(input).has_value());

  // Decoding never produces invalid UTF-8.
  check(isValidUtf8(percentDecode(input)));
  check(isValidUtf8(utf8Lossy(input)));
  check(utf16Length(input) <= input.size() * 2);

  (void)judgeNavigation(input);

  // As a bridge message: refused or answered, never a crash. No handlers are added,
  // so nothing outside this process is touched.
  const CommandResult result = dispatcher.handleMessage(input, "vessamo://localhost/");
  check(!result.ok);
  return 0;
}
