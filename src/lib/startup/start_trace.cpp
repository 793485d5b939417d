/*
 * Appends named times to a trace file that is opened and closed for each line, so a phase already
 * recorded stays there even if the process later ends abruptly.
 */
#include "lib/startup/start_trace.hpp"

#include <chrono>
#include <cstdio>
#include <cstdlib>

namespace vessamo {
namespace {

// The environment is read once, at the first call; a later change has no effect. Unset and empty
// both give null.
const char* trace_path() {
  static const char* const path = std::getenv("VESSAMO_START_TRACE");
  return path && *path ? path : nullptr;
}

}  // namespace

bool start_trace_enabled() { return trace_path() != nullptr; }

void trace_start_phase_at(std::string_view name, long long microseconds) {
  const char* path = trace_path();
  if (!path) return;
  if (std::FILE* file = std::fopen(path, "a")) {
    std::fprintf(file, "%.*s %lld\n", static_cast<int>(name.size()), name.data(), microseconds);
    std::fclose(file);
  }
}

void trace_start_phase(std::string_view name) {
  if (!trace_path()) return;
  const auto now = std::chrono::duration_cast<std::chrono::microseconds>(
                       std::chrono::system_clock::now().time_since_epoch())
                       .count();
  trace_start_phase_at(name, static_cast<long long>(now));
}

}  // namespace vessamo
