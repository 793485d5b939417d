#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace vessamo::api {

// ISO 8601 in UTC with milliseconds: 2026-06-16T08:05:09.123Z.
std::string iso_utc(std::int64_t epoch_ms);

// True for a real UTC moment written "YYYY-MM-DD HH:MM:SS", the form of event reports.
bool is_report_time(std::string_view text);

}  // namespace vessamo::api
