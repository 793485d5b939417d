#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "config/settings.hpp"
#include "payments/gateway.hpp"
#include "payments/http_client.hpp"

namespace vessamo::payments {

struct Readiness {
  // The merchant credentials load and a real gateway serves the provider.
  bool configured = false;
  // "ready" when configured, "sandbox" when served by the sandbox; otherwise why orders
  // are closed:
  // "not_configured" (nothing set), "incomplete" (partly set), "invalid_credentials"
  // (a key file does not load), "gateway_unavailable" (credentials load, but this build
  // has no adapter for the provider's gateway).
  std::string status;
  // Served by the sandbox: orders are taken, but no money moves.
  bool sandbox = false;
};

// The payment providers the wallet offers ("wechat", "alipay"), each with its readiness
// and, when ready, the gateway that serves it.
class Providers {
 public:
  struct Slot {
    Readiness readiness;
    std::shared_ptr<Gateway> gateway;  // set exactly when orders can be created
    bool takes_orders() const { return gateway != nullptr; }
  };

  static bool known(const std::string& provider);

  void set(const std::string& provider, Slot slot);
  const Slot* find(const std::string& provider) const;
  const std::map<std::string, Slot>& all() const { return slots_; }
  // The gateway by its own name, for callbacks.
  std::shared_ptr<Gateway> gateway_named(const std::string& name) const;

 private:
  std::map<std::string, Slot> slots_;
};

// Why a provider's merchant credentials are not usable, from the settings alone:
// "not_configured", "incomplete", "invalid_credentials", or empty when they load.
// `problems` receives the names of the settings at fault (never their values).
std::string check_merchant_credentials(const std::string& provider,
                                       const config::MerchantSettings& merchant,
                                       std::vector<std::string>& problems);

// The gateway adapter for a provider whose merchant credentials load; nullptr when this
// build has none. Keys are read here; a key that does not load throws config::SettingsError.
std::shared_ptr<Gateway> make_merchant_gateway(const std::string& provider,
                                               const config::Settings& settings,
                                               std::shared_ptr<HttpClient> client);

// Builds the providers from the settings; `log` receives one line per provider. The
// sandbox serves a provider only when none of its merchant credentials are set, and
// only on a loopback listen address unless VESSAMO_PAYMENT_SANDBOX_ALLOW_PUBLIC is on
// (else config::SettingsError). `client` (default: one with the settings' timeout)
// carries the gateway requests.
Providers build_providers(const config::Settings& settings, const std::string& sandbox_key,
                          std::vector<std::string>& log,
                          std::shared_ptr<HttpClient> client = nullptr);

// True for 127.0.0.0/8, ::1 and "localhost".
bool is_loopback_address(const std::string& address);

}  // namespace vessamo::payments
