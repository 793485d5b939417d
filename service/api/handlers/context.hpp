#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "api/quota/device_quota.hpp"
#include "payments/payment_service.hpp"
#include "store/store.hpp"

namespace vessamo::api {

// What the API handlers work with.
struct Context {
  store::Store& store;
  payments::PaymentService& payments;
  std::function<std::int64_t()> clock;  // epoch milliseconds
  // Per-device limits of the health-record writes; none: unlimited.
  std::shared_ptr<Quotas> quotas = {};
};

}  // namespace vessamo::api
