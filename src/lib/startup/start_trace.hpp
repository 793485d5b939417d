#pragma once
// Start-up phases for the benchmarks: with VESSAMO_START_TRACE naming a file, each
// phase appends one line "NAME MICROSECONDS" (wall clock, so it lines up with the
// page's own timings); without it nothing is written and nothing is measured.

#include <string_view>

namespace vessamo {

bool start_trace_enabled();
void trace_start_phase(std::string_view name);
// A phase that happened at `microseconds` (wall clock), e.g. one the page timed.
void trace_start_phase_at(std::string_view name, long long microseconds);

}  // namespace vessamo
