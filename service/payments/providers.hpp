#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "config/settings.hpp"
#include "payments/gateway.hpp"

namespace vessamo::payments {

struct Readiness {
  bool configured = false;
  // "sandbox" when served by the sandbox; otherwise why orders are closed:
  // "not_configured" (nothing set), "incomplete" (partly set), "invalid_credentials"
  // (a key file does not load), "gateway_unavailable" (credentials load, but this build
  // has no adapter for the provider's gateway).
  std::string status;
};

// The payment providers the wallet offers ("wechat", "alipay"), each with its readiness
// and, when ready, the gateway that serves it.
class Providers {
 public:
  struct Slot {
    Readiness readiness;
    std::shared_ptr<Gateway> gateway;  // set exactly when readiness.configured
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

// Builds the providers from the settings; `log` receives one line per provider.
Providers build_providers(const config::Settings& settings, const std::string& sandbox_key,
                          std::vector<std::string>& log);

}  // namespace vessamo::payments
