/*
 * Decides which gateway serves each payment provider and keeps the result in a map from provider
 * code to slot. build_providers checks the merchant settings first, and only an empty status leads
 * on to make_merchant_gateway. The sandbox takes a listed provider only when none of its merchant
 * settings is present. A provider without a gateway still gets a slot and a log line that say why,
 * while a SettingsError ends the whole build.
 */
#include "payments/providers.hpp"

#include <algorithm>
#include <boost/asio/ip/address.hpp>
#include <chrono>

#include "payments/alipay_gateway.hpp"
#include "payments/crypto.hpp"
#include "payments/sandbox_gateway.hpp"
#include "payments/wechat_gateway.hpp"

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
    // Slots with closed orders hold no gateway and are skipped. The sandbox may sit in both slots,
    // but as one shared object, so the first match is enough.
    if (slot.gateway && slot.gateway->name() == name) return slot.gateway;
  }
  return nullptr;
}

// Returns an empty string when every setting is present and every file loads, otherwise a status
// word. The names of the settings at fault go into `problems`, which must come in empty because
// the last line judges by it.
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
    // With nothing set, the missing names are no faults, so the log line will not ask for them to
    // be checked.
    problems.clear();
    return "not_configured";
  }
  // One missing name is enough to stop here, before a file is opened.
  if (present < names.size()) return "incomplete";

  for (const auto& [name, value] : merchant.values) {
    // The length test comes first because size() - 5 would wrap around for a shorter name.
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

bool is_loopback_address(const std::string& address) {
  if (address == "localhost") return true;
  boost::system::error_code error;
  const auto parsed = boost::asio::ip::make_address(address, error);
  return !error && parsed.is_loopback();
}

// Builds the adapter from settings that have passed check_merchant_credentials. The key files are
// read again here and may have changed since, so a failure to load becomes a SettingsError that
// names the settings. A provider with no branch here gives null.
std::shared_ptr<Gateway> make_merchant_gateway(const std::string& provider,
                                               const config::Settings& settings,
                                               std::shared_ptr<HttpClient> client) {
  if (provider == "wechat") {
    const auto& v = settings.wechat.values;
    const auto value = [&](const char* name) {
      const auto it = v.find(name);
      // A missing setting becomes an empty string instead of an exception, as for a value that is
      // set but empty.
      return it == v.end() ? std::string() : it->second;
    };
    WechatConfig config;
    config.app_id = value("VESSAMO_WECHAT_APP_ID");
    config.mch_id = value("VESSAMO_WECHAT_MCH_ID");
    config.mch_serial_no = value("VESSAMO_WECHAT_MCH_SERIAL_NO");
    try {
      config.private_key = SigningKey::from_file(value("VESSAMO_WECHAT_PRIVATE_KEY_FILE"));
      config.platform_key =
          VerifyingKey::from_file(value("VESSAMO_WECHAT_PLATFORM_PUBLIC_KEY_FILE"));
    } catch (const std::runtime_error&) {
      throw config::SettingsError(
          "VESSAMO_WECHAT_PRIVATE_KEY_FILE or VESSAMO_WECHAT_PLATFORM_PUBLIC_KEY_FILE does not load");
    }
    if (!read_secret_file(value("VESSAMO_WECHAT_API_V3_KEY_FILE"), config.api_v3_key) ||
        config.api_v3_key.size() != 32) {
      throw config::SettingsError("VESSAMO_WECHAT_API_V3_KEY_FILE must hold 32 characters");
    }
    config.platform_serial = value("VESSAMO_WECHAT_PLATFORM_SERIAL_NO");
    config.gateway_url = settings.wechat_gateway_url;
    config.notify_url = settings.public_base_url + "/api/payment/notify/wechat";
    return std::make_shared<WechatGateway>(std::move(config), std::move(client));
  }
  if (provider == "alipay") {
    const auto& v = settings.alipay.values;
    const auto value = [&](const char* name) {
      const auto it = v.find(name);
      return it == v.end() ? std::string() : it->second;
    };
    AlipayConfig config;
    config.app_id = value("VESSAMO_ALIPAY_APP_ID");
    try {
      config.app_key = SigningKey::from_file(value("VESSAMO_ALIPAY_PRIVATE_KEY_FILE"));
      config.alipay_key = VerifyingKey::from_file(value("VESSAMO_ALIPAY_PUBLIC_KEY_FILE"));
    } catch (const std::runtime_error&) {
      throw config::SettingsError(
          "VESSAMO_ALIPAY_PRIVATE_KEY_FILE or VESSAMO_ALIPAY_PUBLIC_KEY_FILE does not load");
    }
    config.gateway_url = settings.alipay_gateway_url;
    config.notify_url = settings.public_base_url + "/api/payment/notify/alipay";
    config.seller_id = value("VESSAMO_ALIPAY_SELLER_ID");
    return std::make_shared<AlipayGateway>(std::move(config), std::move(client));
  }
  return nullptr;
}

Providers build_providers(const config::Settings& settings, const std::string& sandbox_key,
                          std::vector<std::string>& log, std::shared_ptr<HttpClient> client) {
  // A client passed in by the caller is used as it is; otherwise one is made with the configured
  // timeout, and the merchant gateways share it.
  if (!client) client = make_http_client(std::chrono::milliseconds(settings.gateway_timeout_ms));
  Providers providers;
  std::shared_ptr<Gateway> sandbox;
  for (const std::string provider : {"wechat", "alipay"}) {
    std::vector<std::string> problems;
    const auto& merchant = provider == "wechat" ? settings.wechat : settings.alipay;
    std::string status = check_merchant_credentials(provider, merchant, problems);
    const bool in_sandbox =
        std::find(settings.sandbox_providers.begin(), settings.sandbox_providers.end(),
                  provider) != settings.sandbox_providers.end();
    // Incomplete or invalid credentials do not fall back to the sandbox: such a provider goes on
    // below and ends with its orders closed, so a half-finished merchant set-up does not hand out
    // orders that take no money.
    if (in_sandbox && status == "not_configured") {
      if (!settings.sandbox_allow_public && !is_loopback_address(settings.listen_address)) {
        throw config::SettingsError(
            "VESSAMO_PAYMENT_SANDBOX takes no money and is refused on the non-loopback address " +
            settings.listen_address + "; set VESSAMO_PAYMENT_SANDBOX_ALLOW_PUBLIC=on as well to "
            "allow it");
      }
      // Made at the first provider that needs it and shared with the second.
      if (!sandbox) sandbox = std::make_shared<SandboxGateway>(sandbox_key, settings.public_base_url);
      Readiness readiness;
      readiness.sandbox = true;
      readiness.status = "sandbox";
      providers.set(provider, {readiness, sandbox});
      log.push_back(provider + ": SANDBOX payments, no money moves (pay page at " +
                    settings.public_base_url + "/sandbox/pay/...)");
      continue;
    }
    if (in_sandbox) {
      log.push_back(provider + ": merchant credentials are set, so the sandbox does not serve it");
    }
    std::shared_ptr<Gateway> gateway;
    if (status.empty()) {
      gateway = make_merchant_gateway(provider, settings, client);
      status = gateway ? "ready" : "gateway_unavailable";
    }
    Readiness readiness;
    // This follows the gateway, not the credentials: it is true only when an adapter was really
    // built.
    readiness.configured = gateway != nullptr;
    readiness.status = status;
    providers.set(provider, {readiness, gateway});
    std::string line;
    if (gateway) {
      line = provider + ": orders open through " + gateway->name() + " at " +
             (provider == "wechat" ? settings.wechat_gateway_url : settings.alipay_gateway_url);
    } else {
      line = provider + ": orders closed (" + status + ")";
    }
    if (status == "gateway_unavailable") {
      line += ": the merchant credentials load, but this build has no gateway adapter for it";
    }
    // Only setting names are listed, not their values, so no key path or merchant id gets into the
    // log this way.
    if (!problems.empty()) {
      line += "; check";
      for (const auto& name : problems) line += " " + name;
    }
    log.push_back(line);
  }
  return providers;
}

}  // namespace vessamo::payments
