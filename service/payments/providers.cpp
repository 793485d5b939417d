#include "payments/providers.hpp"

#include <algorithm>

#include "payments/crypto.hpp"
#include "payments/sandbox_gateway.hpp"

namespace vessamo::payments {

bool Providers::known(const std::string& provider) {
  return provider == "wechat" || provider == "alipay";
}

void Providers::set(const std::string& provider, Slot slot) { slots_[provider] = std::move(slot); }

const Providers::Slot* Providers::find(const std::string& provider) const {
  const auto it = slots_.find(provider);
  return it == slots_.end() ? nullptr : &it->second;
}

std::shared_ptr<Gateway> Providers::gateway_named(const std::string& name) const {
  for (const auto& [code, slot] : slots_) {
    if (slot.gateway && slot.gateway->name() == name) return slot.gateway;
  }
  return nullptr;
}

std::string check_merchant_credentials(const std::string& provider,
                                       const config::MerchantSettings& merchant,
                                       std::vector<std::string>& problems) {
  const auto& names = config::merchant_setting_names(provider);
  std::size_t present = 0;
  for (const auto& name : names) {
    if (merchant.values.count(name)) {
      ++present;
    } else {
      problems.push_back(name);
    }
  }
  if (present == 0) {
    problems.clear();
    return "not_configured";
  }
  if (present < names.size()) return "incomplete";

  for (const auto& [name, value] : merchant.values) {
    const bool is_file = name.size() > 5 && name.compare(name.size() - 5, 5, "_FILE") == 0;
    if (!is_file) continue;
    bool loads;
    if (name.find("PRIVATE_KEY") != std::string::npos) {
      loads = private_key_file_loads(value);
    } else if (name.find("PUBLIC_KEY") != std::string::npos) {
      loads = public_key_file_loads(value);
    } else {
      // WeChat Pay's API v3 key: exactly 32 characters.
      std::string key;
      loads = read_secret_file(value, key) && key.size() == 32;
    }
    if (!loads) problems.push_back(name);
  }
  return problems.empty() ? "" : "invalid_credentials";
}

Providers build_providers(const config::Settings& settings, const std::string& sandbox_key,
                          std::vector<std::string>& log) {
  Providers providers;
  std::shared_ptr<Gateway> sandbox;
  for (const std::string provider : {"wechat", "alipay"}) {
    const bool in_sandbox =
        std::find(settings.sandbox_providers.begin(), settings.sandbox_providers.end(),
                  provider) != settings.sandbox_providers.end();
    if (in_sandbox) {
      if (!sandbox) sandbox = std::make_shared<SandboxGateway>(sandbox_key, settings.public_base_url);
      providers.set(provider, {{true, "sandbox"}, sandbox});
      log.push_back(provider + ": SANDBOX payments, no money moves (pay page at " +
                    settings.public_base_url + "/sandbox/pay/...)");
      continue;
    }
    std::vector<std::string> problems;
    const auto& merchant = provider == "wechat" ? settings.wechat : settings.alipay;
    std::string status = check_merchant_credentials(provider, merchant, problems);
    if (status.empty()) status = "gateway_unavailable";
    providers.set(provider, {{false, status}, nullptr});
    std::string line = provider + ": orders closed (" + status + ")";
    if (status == "gateway_unavailable") {
      line += ": the merchant credentials load, but this build has no gateway adapter for it";
    }
    if (!problems.empty()) {
      line += "; check";
      for (const auto& name : problems) line += " " + name;
    }
    log.push_back(line);
  }
  return providers;
}

}  // namespace vessamo::payments
