#include "lib/startup/start_trace.hpp"

#include <chrono>
#include <cstdio>
#include <cstdlib>

namespace vessamo {

void trace_start_phase(std::string_view name) {
  static const char* const path = std::getenv("VESSAMO_START_TRACE");
  if (!path || !*path) return;
  const auto now = std::chrono::duration_cast<std::chrono::microseconds>(
                       std::chrono::system_clock::now().time_since_epoch())
                       .count();
  if (std::FILE* file = std::fopen(path, "a")) {
    std::fprintf(file, "%.*s %lld\n", static_cast<int>(name.size()), name.data(),
                 static_cast<long long>(now));
    std::fclose(file);
  }
}

}  // namespace vessamo
