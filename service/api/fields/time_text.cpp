/*
 * Writes epoch milliseconds as UTC text and checks report times at fixed positions, both through
 * the chrono calendar types and without shared state.
 */
#include "api/fields/time_text.hpp"

#include <chrono>
#include <cstdio>

namespace vessamo::api {

std::string iso_utc(std::int64_t epoch_ms) {
  using namespace std::chrono;
  const sys_time<milliseconds> moment{milliseconds{epoch_ms}};
  // Rounds down rather than towards zero, so moments before 1970 keep a valid time of day: -1 ms
  // gives 1969-12-31 and 23:59:59.999.
  const auto day = floor<days>(moment);
  const year_month_day date{day};
  const hh_mm_ss time{moment - day};
  char text[64];
  std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02ld:%02ld:%02ld.%03ldZ",
                static_cast<int>(date.year()), static_cast<unsigned>(date.month()),
                static_cast<unsigned>(date.day()), static_cast<long>(time.hours().count()),
                static_cast<long>(time.minutes().count()), static_cast<long>(time.seconds().count()),
                static_cast<long>(time.subseconds().count()));
  return text;
}

bool is_report_time(std::string_view t) {
  // The size test comes first, which keeps the fixed indexes in range.
  if (t.size() != 19 || t[4] != '-' || t[7] != '-' || t[10] != ' ' || t[13] != ':' ||
      t[16] != ':') {
    return false;
  }
  const auto number = [&](std::size_t at, std::size_t length, int& out) {
    out = 0;
    for (std::size_t i = at; i < at + length; ++i) {
      if (t[i] < '0' || t[i] > '9') return false;
      out = out * 10 + (t[i] - '0');
    }
    return true;
  };
  int y, mo, d, h, mi, s;
  if (!number(0, 4, y) || !number(5, 2, mo) || !number(8, 2, d) || !number(11, 2, h) ||
      !number(14, 2, mi) || !number(17, 2, s)) {
    return false;
  }
  using namespace std::chrono;
  const year_month_day date{year{y}, month{static_cast<unsigned>(mo)},
                            day{static_cast<unsigned>(d)}};
  // The calendar check refuses days a month lacks: 2026-02-29 fails and 2028-02-29 passes. Second
  // 60 is refused as well.
  return date.ok() && h < 24 && mi < 60 && s < 60;
}

}  // namespace vessamo::api
