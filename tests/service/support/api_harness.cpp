/*
 * Assembles the API in memory for tests: a store, the payment service over it, the static files
 * and a router that is called directly. The two provider builders supply the payment side, one
 * with a sandbox gateway and one with no gateway at all. Copies of the clock share one counter, so
 * advancing the harness clock also moves the time the service sees.
 */
#include "support/api_harness.hpp"

#include <gtest/gtest.h>

#include "payments/sandbox_gateway.hpp"

namespace vessamo::test {

payments::Providers sandbox_providers(const std::string& key, const std::string& base) {
  payments::Providers providers;
  auto sandbox = std::make_shared<payments::SandboxGateway>(key, base);
  providers.set("wechat", {{false, "sandbox", true}, sandbox});
  providers.set("alipay", {{false, "sandbox", true}, sandbox});
  return providers;
}

payments::Providers unconfigured_providers() {
  payments::Providers providers;
  providers.set("wechat", {{false, "not_configured"}, nullptr});
  providers.set("alipay", {{false, "incomplete"}, nullptr});
  return providers;
}

// The store comes first because the service and router are built on it. Members are destroyed in
// reverse order, so the store is gone before its directory is removed.
ApiHarness::ApiHarness(payments::Providers providers, const std::string& engine,
                       ManualClock shared_clock)
    : clock(std::move(shared_clock)) {
  store = open_test_store(engine, dir);
  payments = std::make_unique<payments::PaymentService>(*store, std::move(providers), clock,
                                                        30 * 60 * 1000);
  files = std::make_unique<api::StaticFiles>(dir.path() / "dist", dir.path() / "downloads");
  router = std::make_unique<api::Router>(api::Context{*store, *payments, clock}, *files,
                                         api::CorsPolicy({"https://vessamo.example"}), true);
}

api::Response ApiHarness::call_any(const api::Request& request) { return router->handle(request); }

api::StringResponse ApiHarness::call(const api::Request& request) {
  auto response = router->handle(request);
  // Any other kind of answer fails the test without stopping it, and the caller gets an empty
  // response.
  if (auto* text = std::get_if<api::StringResponse>(&response)) return std::move(*text);
  ADD_FAILURE() << "expected an answer built in memory for " << request.target();
  return {};
}

}  // namespace vessamo::test
