#pragma once

#include <cstdint>
#include <functional>

#include "payments/payment_service.hpp"
#include "store/store.hpp"

namespace vessamo::api {

// What the API handlers work with.
struct Context {
  store::Store& store;
  payments::PaymentService& payments;
  std::function<std::int64_t()> clock;  // epoch milliseconds
};

}  // namespace vessamo::api
