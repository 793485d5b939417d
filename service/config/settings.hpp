#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

namespace vessamo::config {

// Raw name/value pairs: a settings file overlaid by the environment.
using SettingValues = std::map<std::string, std::string>;

struct MerchantSettings {
  // Every member is a setting value: ids as given, keys as paths of files.
  std::map<std::string, std::string> values;
};

struct Settings {
  std::string listen_address = "127.0.0.1";
  std::uint16_t port = 8787;
  unsigned threads = 0;  // 0: one for SQLite, one per core for PostgreSQL
  std::size_t max_connections = 0;  // open at once; 0: sized from the descriptor limit
  std::int64_t export_deadline_seconds = 900;  // the most one privacy export may take
  std::string dist_dir = "dist";
  std::string downloads_dir;  // empty: <dist_dir>/downloads
  std::string data_dir;       // where the embedded database lives
  std::string database_url;   // set: PostgreSQL instead of the embedded database
  unsigned database_pool = 8;
  std::vector<std::string> cors_origins;  // besides the desktop host's own origin
  std::string public_base_url;  // how payers' phones reach this service; empty: where it listens
  std::int64_t order_ttl_seconds = 1800;
  std::vector<std::string> sandbox_providers;  // provider codes the sandbox serves
  std::string sandbox_signing_key_file;
  // The sandbox takes no money, so it must not face payers on a public address unless
  // this is set as well.
  bool sandbox_allow_public = false;
  // Gateway base addresses (tests point them at local stand-ins) and the time one gateway
  // request may take as a whole.
  std::string wechat_gateway_url = "https://api.mch.weixin.qq.com";
  std::string alipay_gateway_url = "https://openapi.alipay.com/gateway.do";
  std::int64_t gateway_timeout_ms = 10000;
  // Quotas (0: none). The interface asks for a decision about once a minute and reports
  // an event per button press; orders are placed by hand and expire after the order TTL.
  std::int64_t events_per_device_per_minute = 60;
  std::int64_t decisions_per_device_per_minute = 120;
  std::int64_t pending_orders_per_customer = 10;
  MerchantSettings wechat;
  MerchantSettings alipay;
};

// Thrown for a setting that cannot be used; the message names the setting.
struct SettingsError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Reads "NAME=value" lines; blank lines and lines starting with '#' are skipped.
SettingValues parse_settings_file(const std::string& text);

// Every variable of an environment list (as `environ` holds it).
SettingValues environment_values(char** environ_list);

// Settings from VESSAMO_* values (a settings file overlaid by the environment); HOME and
// XDG_DATA_HOME of the process environment place the embedded database.
Settings resolve_settings(const SettingValues& values, const SettingValues& process_environment);

// Refuses (SettingsError naming them) VESSAMO_* names of a settings file that no setting
// has: a misspelt name would otherwise leave its setting at the default without a word.
// The environment is not checked this way: other programs of the project read VESSAMO_*
// variables of their own from the same shell.
void check_setting_names(const SettingValues& file_values);

// `values` with every VESSAMO_* entry of `environment` written over it.
SettingValues overlay_environment(SettingValues values, const SettingValues& environment);

// The user's data directory for the embedded database.
std::string default_data_dir(const SettingValues& process_environment);

// Setting names of the merchant credentials, per provider code.
const std::vector<std::string>& merchant_setting_names(const std::string& provider);
// Merchant settings a provider may have but does not need.
const std::vector<std::string>& optional_merchant_setting_names(const std::string& provider);

}  // namespace vessamo::config
