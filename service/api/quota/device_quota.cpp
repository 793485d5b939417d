/*
 * Counts requests per key in fixed minutes, kept in one table under a mutex and measured by the
 * caller's clock.
 */
#include "api/quota/device_quota.hpp"

#include <algorithm>

namespace vessamo::api {
namespace {

constexpr std::int64_t kMinuteMs = 60 * 1000;

}  // namespace

std::optional<std::int64_t> DeviceQuota::take(const std::string& key, std::int64_t now_ms) {
  if (per_minute_ <= 0) return std::nullopt;
  const std::lock_guard lock(mutex_);
  if (windows_.size() >= kPruneAt && !windows_.contains(key)) {
    std::erase_if(windows_, [&](const auto& entry) {
      return now_ms - entry.second.started_ms >= kMinuteMs;
    });
    // Still full of live minutes: forget them rather than grow without bound.
    if (windows_.size() >= kPruneAt) windows_.clear();
  }
  auto& window = windows_[key];
  // A clock set back also starts a new minute; otherwise the wait could exceed one.
  if (window.used == 0 || now_ms - window.started_ms >= kMinuteMs || now_ms < window.started_ms) {
    window = {now_ms, 0};
  }
  if (window.used >= per_minute_) {
    // Rounded up: a minute started at 10000 and asked at 68500 leaves 1500 ms, answered as 2.
    const std::int64_t left_ms = window.started_ms + kMinuteMs - now_ms;
    return std::max<std::int64_t>(1, (left_ms + 999) / 1000);
  }
  ++window.used;
  return std::nullopt;
}

}  // namespace vessamo::api
