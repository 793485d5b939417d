#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

namespace vessamo::api {

// At most `per_minute` accepted requests per key (a device id) in each minute that starts
// with the key's first request; 0 lets everything through. Counts live in this process
// only: each instance behind a load balancer keeps its own.
class DeviceQuota {
 public:
  explicit DeviceQuota(std::int64_t per_minute) : per_minute_(per_minute) {}

  // Counts one request and answers nothing, or the whole seconds until the key's minute
  // ends when its quota is used up (the request is then not counted).
  std::optional<std::int64_t> take(const std::string& key, std::int64_t now_ms);
  std::int64_t per_minute() const { return per_minute_; }

 private:
  struct Window {
    std::int64_t started_ms = 0;
    std::int64_t used = 0;
  };
  // Keys are chosen by callers: the table is pruned of ended minutes when it grows.
  static constexpr std::size_t kPruneAt = 100000;

  std::int64_t per_minute_;
  std::mutex mutex_;
  std::unordered_map<std::string, Window> windows_;
};

// The per-device limits of the health-record writes.
struct Quotas {
  Quotas(std::int64_t events_per_minute, std::int64_t decisions_per_minute)
      : events(events_per_minute), decisions(decisions_per_minute) {}
  DeviceQuota events;
  DeviceQuota decisions;
};

}  // namespace vessamo::api
