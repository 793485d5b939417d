#include <gtest/gtest.h>

#include "config/settings.hpp"

namespace vessamo::test {
namespace {

using config::SettingValues;

TEST(Settings, DefaultsListenOnLoopbackWithTheSandboxOff) {
  const auto s = config::resolve_settings({}, {{"HOME", "/home/ada"}});
  EXPECT_EQ(s.listen_address, "127.0.0.1");
  EXPECT_EQ(s.port, 8787);
  EXPECT_TRUE(s.sandbox_providers.empty());
  EXPECT_TRUE(s.database_url.empty());
  EXPECT_EQ(s.data_dir, "/home/ada/.local/share/vessamo");
  EXPECT_TRUE(s.public_base_url.empty());
  EXPECT_EQ(config::resolve_settings({}, {{"XDG_DATA_HOME", "/data"}, {"HOME", "/h"}}).data_dir,
            "/data/vessamo");
}

TEST(Settings, FileValuesAreOverriddenByTheEnvironment) {
  const auto file = config::parse_settings_file(
      "# service settings\n"
      "VESSAMO_PORT = 9000\n"
      "\n"
      "VESSAMO_CORS_ORIGINS=https://a.example, https://b.example\n"
      "VESSAMO_PAYMENT_SANDBOX=alipay\n");
  const auto values = config::overlay_environment(
      file, {{"VESSAMO_PORT", "9100"}, {"PATH", "/bin"}, {"VESSAMO_PUBLIC_BASE_URL", "http://10.0.0.5:9100/"}});
  const auto s = config::resolve_settings(values, {});
  EXPECT_EQ(s.port, 9100);
  EXPECT_EQ(s.cors_origins, (std::vector<std::string>{"https://a.example", "https://b.example"}));
  EXPECT_EQ(s.sandbox_providers, std::vector<std::string>{"alipay"});
  EXPECT_EQ(s.public_base_url, "http://10.0.0.5:9100");
  EXPECT_EQ(values.count("PATH"), 0u);
}

TEST(Settings, SandboxOnlyByAnExplicitValue) {
  const auto sandbox = [](const char* value) {
    return config::resolve_settings({{"VESSAMO_PAYMENT_SANDBOX", value}}, {}).sandbox_providers;
  };
  EXPECT_EQ(sandbox("on").size(), 2u);
  EXPECT_EQ(sandbox("1").size(), 2u);
  EXPECT_TRUE(sandbox("off").empty());
  EXPECT_TRUE(sandbox("0").empty());
  EXPECT_EQ(sandbox("wechat"), std::vector<std::string>{"wechat"});
  EXPECT_THROW(sandbox("perhaps"), config::SettingsError);
}

TEST(Settings, UnusableValuesAreNamedInTheError) {
  const std::pair<const char*, const char*> bad[] = {
      {"VESSAMO_PORT", "80a"},          {"VESSAMO_PORT", "70000"},
      {"VESSAMO_THREADS", "0"},         {"VESSAMO_ORDER_TTL_SECONDS", "5"},
      {"VESSAMO_DATABASE_POOL", "-1"},
      {"VESSAMO_MAX_CONNECTIONS", "0"}, {"VESSAMO_EXPORT_DEADLINE_SECONDS", "0"},
      {"VESSAMO_WECHAT_GATEWAY_URL", "api.mch.weixin.qq.com"},
      {"VESSAMO_ALIPAY_GATEWAY_URL", "ftp://openapi.example/gateway.do"},
      {"VESSAMO_PAYMENT_GATEWAY_TIMEOUT_MS", "10"},
      {"VESSAMO_PAYMENT_SANDBOX_ALLOW_PUBLIC", "sometimes"},
      {"VESSAMO_EVENTS_PER_DEVICE_PER_MINUTE", "-1"},
      {"VESSAMO_DECISIONS_PER_DEVICE_PER_MINUTE", "lots"},
      {"VESSAMO_PENDING_ORDERS_PER_CUSTOMER", "1.5"},
  };
  for (const auto& [name, value] : bad) {
    try {
      config::resolve_settings({{name, value}}, {});
      ADD_FAILURE() << name << "=" << value << " was accepted";
    } catch (const config::SettingsError& error) {
      EXPECT_NE(std::string(error.what()).find(name), std::string::npos) << error.what();
    }
  }
  EXPECT_THROW(config::parse_settings_file("just words\n"), config::SettingsError);
}

TEST(Settings, QuotasHaveDefaultsAndZeroTurnsThemOff) {
  const auto defaults = config::resolve_settings({}, {});
  EXPECT_EQ(defaults.events_per_device_per_minute, 60);
  EXPECT_EQ(defaults.decisions_per_device_per_minute, 120);
  EXPECT_EQ(defaults.pending_orders_per_customer, 10);
  const auto off = config::resolve_settings({{"VESSAMO_EVENTS_PER_DEVICE_PER_MINUTE", "0"},
                                             {"VESSAMO_PENDING_ORDERS_PER_CUSTOMER", "3"}},
                                            {});
  EXPECT_EQ(off.events_per_device_per_minute, 0);
  EXPECT_EQ(off.pending_orders_per_customer, 3);
}

TEST(Settings, UnknownNamesOfASettingsFileAreRefusedByName) {
  const auto file = config::parse_settings_file(
      "VESSAMO_PORT=9000\n"
      "VESSAMO_WECHAT_MCH_ID=1900000001\n"
      "VESSAMO_ALIPAY_SELLER_ID=2088000000000001\n"
      "VESSAMO_PENDING_ORDERS_PER_CUSTOMER=3\n"
      "EDITOR=vi\n");
  EXPECT_NO_THROW(config::check_setting_names(file));
  auto misspelt = file;
  misspelt["VESSAMO_PROT"] = "9000";
  misspelt["VESSAMO_WECHAT_MCHID"] = "1900000001";
  try {
    config::check_setting_names(misspelt);
    ADD_FAILURE() << "misspelt names were accepted";
  } catch (const config::SettingsError& error) {
    EXPECT_NE(std::string(error.what()).find("VESSAMO_PROT, VESSAMO_WECHAT_MCHID"), std::string::npos)
        << error.what();
  }
}

TEST(Settings, GatewaysDefaultToTheProvidersAndMayPointAtAStandIn) {
  const auto defaults = config::resolve_settings({}, {});
  EXPECT_EQ(defaults.wechat_gateway_url, "https://api.mch.weixin.qq.com");
  EXPECT_EQ(defaults.alipay_gateway_url, "https://openapi.alipay.com/gateway.do");
  EXPECT_EQ(defaults.gateway_timeout_ms, 10000);
  EXPECT_FALSE(defaults.sandbox_allow_public);
  const auto local = config::resolve_settings({{"VESSAMO_WECHAT_GATEWAY_URL", "http://127.0.0.1:9000/"},
                                               {"VESSAMO_PAYMENT_GATEWAY_TIMEOUT_MS", "1500"},
                                               {"VESSAMO_PAYMENT_SANDBOX_ALLOW_PUBLIC", "on"},
                                               {"VESSAMO_WECHAT_PLATFORM_SERIAL_NO", "PUB_KEY_ID_1"}},
                                              {});
  EXPECT_EQ(local.wechat_gateway_url, "http://127.0.0.1:9000");
  EXPECT_EQ(local.gateway_timeout_ms, 1500);
  EXPECT_TRUE(local.sandbox_allow_public);
  EXPECT_EQ(local.wechat.values.at("VESSAMO_WECHAT_PLATFORM_SERIAL_NO"), "PUB_KEY_ID_1");
}

}  // namespace
}  // namespace vessamo::test
