#pragma once

#include <memory>
#include <string>

#include "api/http/static_files.hpp"
#include "api/router.hpp"
#include "payments/payment_service.hpp"
#include "payments/providers.hpp"
#include "support/test_support.hpp"

namespace vessamo::test {

// Providers as the sandbox setting makes them: both served by one sandbox gateway.
payments::Providers sandbox_providers(const std::string& key = std::string(32, 'k'),
                                      const std::string& base = "http://127.0.0.1:8787");
// Providers with no merchant set-up at all.
payments::Providers unconfigured_providers();

// The API as the server runs it, without the network: router, payments and a store.
class ApiHarness {
 public:
  // `clock`: shared with gateways that need the same time as the service.
  explicit ApiHarness(payments::Providers providers = sandbox_providers(),
                      const std::string& engine = "sqlite", ManualClock clock = {});

  api::StringResponse call(const api::Request& request);
  api::Response call_any(const api::Request& request);

  TempDir dir;
  ManualClock clock;
  std::unique_ptr<store::Store> store;
  std::unique_ptr<payments::PaymentService> payments;
  std::unique_ptr<api::StaticFiles> files;
  std::unique_ptr<api::Router> router;
};

}  // namespace vessamo::test
