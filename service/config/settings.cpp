/*
 * Turns text from a settings file and the process environment into one typed Settings value,
 * refusing bad input with a SettingsError that names the setting. The caller parses the file,
 * checks its names, overlays the environment and then resolves; the name check has to come before
 * the overlay, while the map still holds the file's names alone. Resolving starts from the
 * defaults in Settings and replaces just those that have a non-empty value. The merchant name
 * lists serve both the name check and the resolving, so the two agree on which credentials exist.
 */
#include "config/settings.hpp"

#include <algorithm>
#include <charconv>
#include <sstream>

namespace vessamo::config {
namespace {

// Strips '\r' along with blanks, so a file with CRLF line ends parses like one with plain
// newlines. Text made only of blanks gives an empty string.
std::string trim(std::string_view text) {
  const auto first = text.find_first_not_of(" \t\r");
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(" \t\r");
  return std::string(text.substr(first, last - first + 1));
}

// Empty items are dropped after trimming, so "a, ,b," gives "a" and "b", and text of commas alone
// gives an empty list. Order and duplicates are kept.
std::vector<std::string> split_list(const std::string& text) {
  std::vector<std::string> items;
  std::stringstream stream(text);
  std::string item;
  while (std::getline(stream, item, ',')) {
    item = trim(item);
    if (!item.empty()) items.push_back(item);
  }
  return items;
}

// The whole text has to be the number: from_chars stops at the first character it can't use, so
// "80x" leaves ptr short of end and is refused, as are " 80" and "+80". A number too large for the
// type, such as 70000 for a 16-bit port, comes back as an error in ec before the range is
// compared. Both bounds are inclusive.
template <typename Number>
Number parse_number(const std::string& name, const std::string& text, Number min, Number max) {
  Number value{};
  const auto* end = text.data() + text.size();
  const auto [ptr, ec] = std::from_chars(text.data(), end, value);
  if (ec != std::errc{} || ptr != end || value < min || value > max) {
    throw SettingsError(name + " must be a whole number from " + std::to_string(min) + " to " +
                        std::to_string(max));
  }
  return value;
}

// Case doesn't matter, so "On" and "TRUE" both count as on. Words outside the two lists throw
// instead of counting as off, and `alternatives` extends that message for a setting that takes
// other forms too.
bool is_on(const std::string& name, const std::string& text, const char* alternatives = "") {
  std::string lower = text;
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) {
    return static_cast<char>(std::tolower(c));
  });
  if (lower == "1" || lower == "on" || lower == "true" || lower == "yes") return true;
  if (lower.empty() || lower == "0" || lower == "off" || lower == "false" || lower == "no") {
    return false;
  }
  throw SettingsError(name + " must be on or off" + alternatives);
}

// Treats a name with an empty value as if it were not set. With VESSAMO_PORT=9000 in the file and
// an empty VESSAMO_PORT in the environment, the overlay stores the empty text and the port ends up
// at its default 8787. The pointer refers into `values` and lasts as long as that entry does.
const std::string* find(const SettingValues& values, const std::string& name) {
  const auto it = values.find(name);
  return it == values.end() || it->second.empty() ? nullptr : &it->second;
}

// An absolute http(s) address without a trailing slash.
std::string gateway_url(const std::string& name, std::string text) {
  while (!text.empty() && text.back() == '/') text.pop_back();
  const bool absolute = (text.rfind("https://", 0) == 0 && text.size() > 8) ||
                        (text.rfind("http://", 0) == 0 && text.size() > 7);
  if (!absolute || text.find_first_of(" \t\r\n") != std::string::npos) {
    throw SettingsError(name + " must be an absolute http:// or https:// address");
  }
  return text;
}

}  // namespace

void check_setting_names(const SettingValues& file_values) {
  // A setting newly read in resolve_settings has to be listed here as well, or a settings file
  // that uses it is refused. Merchant names are not repeated here; they come from the two
  // functions that list them per provider.
  static const std::vector<std::string> plain = {
      "VESSAMO_SETTINGS_FILE",
      "VESSAMO_LISTEN_ADDRESS",
      "VESSAMO_PORT",
      "VESSAMO_THREADS",
      "VESSAMO_DIST_DIR",
      "VESSAMO_DOWNLOADS_DIR",
      "VESSAMO_DATA_DIR",
      "VESSAMO_DATABASE_URL",
      "VESSAMO_DATABASE_POOL",
      "VESSAMO_CORS_ORIGINS",
      "VESSAMO_PUBLIC_BASE_URL",
      "VESSAMO_ORDER_TTL_SECONDS",
      "VESSAMO_PAYMENT_SANDBOX",
      "VESSAMO_SANDBOX_SIGNING_KEY_FILE",
      "VESSAMO_PAYMENT_SANDBOX_ALLOW_PUBLIC",
      "VESSAMO_WECHAT_GATEWAY_URL",
      "VESSAMO_ALIPAY_GATEWAY_URL",
      "VESSAMO_PAYMENT_GATEWAY_TIMEOUT_MS",
      "VESSAMO_EVENTS_PER_DEVICE_PER_MINUTE",
      "VESSAMO_DECISIONS_PER_DEVICE_PER_MINUTE",
      "VESSAMO_PENDING_ORDERS_PER_CUSTOMER",
      "VESSAMO_MAX_CONNECTIONS",
      "VESSAMO_EXPORT_DEADLINE_SECONDS",
  };
  const auto known = [](const std::string& name) {
    const auto listed = [&](const std::vector<std::string>& names) {
      return std::find(names.begin(), names.end(), name) != names.end();
    };
    return listed(plain) || listed(merchant_setting_names("wechat")) ||
           listed(merchant_setting_names("alipay")) ||
           listed(optional_merchant_setting_names("wechat")) ||
           listed(optional_merchant_setting_names("alipay"));
  };
  std::string unknown;
  for (const auto& [name, value] : file_values) {
    // Names without the VESSAMO_ prefix pass unchecked. Unknown ones are gathered before throwing,
    // so one start reports them together.
    if (name.rfind("VESSAMO_", 0) != 0 || known(name)) continue;
    unknown += (unknown.empty() ? "" : ", ") + name;
  }
  if (!unknown.empty()) {
    throw SettingsError("the settings file names settings that do not exist: " + unknown);
  }
}

SettingValues parse_settings_file(const std::string& text) {
  SettingValues values;
  std::stringstream stream(text);
  std::string line;
  int number = 0;
  while (std::getline(stream, line)) {
    // Skipped lines are counted too, so the number in the error matches what an editor shows.
    ++number;
    const std::string content = trim(line);
    if (content.empty() || content.front() == '#') continue;
    // The first '=' splits the line, so "NAME=a=b" gives the value "a=b". As the line is already
    // trimmed, a missing name puts '=' at position 0 and is refused.
    const auto equals = content.find('=');
    if (equals == std::string::npos || equals == 0) {
      throw SettingsError("settings file line " + std::to_string(number) +
                          " is not of the form NAME=value");
    }
    // A later line for the same name replaces the earlier one. Quotes and a '#' after the value
    // stay part of the value.
    values[trim(content.substr(0, equals))] = trim(content.substr(equals + 1));
  }
  return values;
}

// Values are taken as they are, without the trimming the settings file gets. If a name occurs
// twice, emplace keeps the first. A null list gives an empty map, and entries without '=' are
// skipped.
SettingValues environment_values(char** environ_list) {
  SettingValues values;
  for (char** entry = environ_list; entry != nullptr && *entry != nullptr; ++entry) {
    const std::string_view text(*entry);
    const auto equals = text.find('=');
    if (equals == std::string_view::npos) continue;
    values.emplace(std::string(text.substr(0, equals)), std::string(text.substr(equals + 1)));
  }
  return values;
}

// HOME and XDG_DATA_HOME are not copied by this, which is why resolve_settings takes the process
// environment as a second argument.
SettingValues overlay_environment(SettingValues values, const SettingValues& environment) {
  for (const auto& [name, value] : environment) {
    if (name.rfind("VESSAMO_", 0) == 0) values[name] = value;
  }
  return values;
}

// XDG_DATA_HOME wins over HOME, and an empty one counts as missing. With HOME=/home/u alone the
// result is /home/u/.local/share/vessamo; with neither, it is a path relative to the working
// directory.
std::string default_data_dir(const SettingValues& process_environment) {
  if (const auto* xdg = find(process_environment, "XDG_DATA_HOME")) return *xdg + "/vessamo";
  if (const auto* home = find(process_environment, "HOME")) return *home + "/.local/share/vessamo";
  return "vessamo-data";
}

// The lists are function statics, so the returned reference stays valid for callers to keep. An
// unknown provider code gives an empty list, not an error.
const std::vector<std::string>& merchant_setting_names(const std::string& provider) {
  static const std::vector<std::string> wechat = {
      "VESSAMO_WECHAT_APP_ID",           "VESSAMO_WECHAT_MCH_ID",
      "VESSAMO_WECHAT_MCH_SERIAL_NO",    "VESSAMO_WECHAT_PRIVATE_KEY_FILE",
      "VESSAMO_WECHAT_API_V3_KEY_FILE",  "VESSAMO_WECHAT_PLATFORM_PUBLIC_KEY_FILE",
  };
  static const std::vector<std::string> alipay = {
      "VESSAMO_ALIPAY_APP_ID",
      "VESSAMO_ALIPAY_PRIVATE_KEY_FILE",
      "VESSAMO_ALIPAY_PUBLIC_KEY_FILE",
  };
  static const std::vector<std::string> none;
  if (provider == "wechat") return wechat;
  if (provider == "alipay") return alipay;
  return none;
}

const std::vector<std::string>& optional_merchant_setting_names(const std::string& provider) {
  // WeChat Pay's serial of the platform certificate or public key (read from a certificate
  // when not given); Alipay's seller id, checked in notifications when given.
  static const std::vector<std::string> wechat = {"VESSAMO_WECHAT_PLATFORM_SERIAL_NO"};
  static const std::vector<std::string> alipay = {"VESSAMO_ALIPAY_SELLER_ID"};
  static const std::vector<std::string> none;
  if (provider == "wechat") return wechat;
  if (provider == "alipay") return alipay;
  return none;
}

Settings resolve_settings(const SettingValues& values, const SettingValues& process_environment) {
  Settings settings;
  if (const auto* v = find(values, "VESSAMO_LISTEN_ADDRESS")) settings.listen_address = *v;
  if (const auto* v = find(values, "VESSAMO_PORT")) {
    settings.port = parse_number<std::uint16_t>("VESSAMO_PORT", *v, 0, 65535);
  }
  if (const auto* v = find(values, "VESSAMO_THREADS")) {
    // The default 0 means an automatic count, but it can't be written out: the smallest value
    // accepted is 1.
    settings.threads = parse_number<unsigned>("VESSAMO_THREADS", *v, 1, 256);
  }
  if (const auto* v = find(values, "VESSAMO_MAX_CONNECTIONS")) {
    settings.max_connections =
        parse_number<std::size_t>("VESSAMO_MAX_CONNECTIONS", *v, 1, 1000000);
  }
  if (const auto* v = find(values, "VESSAMO_EXPORT_DEADLINE_SECONDS")) {
    settings.export_deadline_seconds =
        parse_number<std::int64_t>("VESSAMO_EXPORT_DEADLINE_SECONDS", *v, 1, 24 * 3600);
  }
  if (const auto* v = find(values, "VESSAMO_DIST_DIR")) settings.dist_dir = *v;
  // Has to follow the dist_dir line, so that VESSAMO_DIST_DIR=/srv/site moves the downloads to
  // /srv/site/downloads unless they are given a place of their own.
  settings.downloads_dir = settings.dist_dir + "/downloads";
  if (const auto* v = find(values, "VESSAMO_DOWNLOADS_DIR")) settings.downloads_dir = *v;
  settings.data_dir = default_data_dir(process_environment);
  if (const auto* v = find(values, "VESSAMO_DATA_DIR")) settings.data_dir = *v;
  if (const auto* v = find(values, "VESSAMO_DATABASE_URL")) settings.database_url = *v;
  if (const auto* v = find(values, "VESSAMO_DATABASE_POOL")) {
    settings.database_pool = parse_number<unsigned>("VESSAMO_DATABASE_POOL", *v, 1, 256);
  }
  if (const auto* v = find(values, "VESSAMO_CORS_ORIGINS")) settings.cors_origins = split_list(*v);
  if (const auto* v = find(values, "VESSAMO_PUBLIC_BASE_URL")) {
    settings.public_base_url = *v;
    while (!settings.public_base_url.empty() && settings.public_base_url.back() == '/') {
      settings.public_base_url.pop_back();
    }
  }
  if (const auto* v = find(values, "VESSAMO_ORDER_TTL_SECONDS")) {
    settings.order_ttl_seconds =
        parse_number<std::int64_t>("VESSAMO_ORDER_TTL_SECONDS", *v, 60, 7 * 24 * 3600);
  }
  if (const auto* v = find(values, "VESSAMO_PAYMENT_SANDBOX")) {
    const auto items = split_list(*v);
    // The value is either a list of provider codes or an on/off word. "wechat" enables that one,
    // "on" enables both, and "off" leaves the list empty. "wechat,other" is not a pure list, so it
    // goes to is_on, which throws.
    const bool explicit_list = !items.empty() && std::all_of(items.begin(), items.end(), [](auto& i) {
      return i == "wechat" || i == "alipay";
    });
    if (explicit_list) {
      settings.sandbox_providers = items;
    } else if (is_on("VESSAMO_PAYMENT_SANDBOX", *v, ", or a list of provider codes")) {
      settings.sandbox_providers = {"wechat", "alipay"};
    }
  }
  if (const auto* v = find(values, "VESSAMO_SANDBOX_SIGNING_KEY_FILE")) {
    settings.sandbox_signing_key_file = *v;
  }
  if (const auto* v = find(values, "VESSAMO_PAYMENT_SANDBOX_ALLOW_PUBLIC")) {
    settings.sandbox_allow_public = is_on("VESSAMO_PAYMENT_SANDBOX_ALLOW_PUBLIC", *v);
  }
  if (const auto* v = find(values, "VESSAMO_WECHAT_GATEWAY_URL")) {
    settings.wechat_gateway_url = gateway_url("VESSAMO_WECHAT_GATEWAY_URL", *v);
  }
  if (const auto* v = find(values, "VESSAMO_ALIPAY_GATEWAY_URL")) {
    settings.alipay_gateway_url = gateway_url("VESSAMO_ALIPAY_GATEWAY_URL", *v);
  }
  if (const auto* v = find(values, "VESSAMO_PAYMENT_GATEWAY_TIMEOUT_MS")) {
    settings.gateway_timeout_ms =
        parse_number<std::int64_t>("VESSAMO_PAYMENT_GATEWAY_TIMEOUT_MS", *v, 100, 120000);
  }
  // Quotas accept 0, unlike the other limits here, because 0 switches a quota off.
  const auto quota = [&](const char* name, std::int64_t& setting) {
    if (const auto* v = find(values, name)) setting = parse_number<std::int64_t>(name, *v, 0, 1000000);
  };
  quota("VESSAMO_EVENTS_PER_DEVICE_PER_MINUTE", settings.events_per_device_per_minute);
  quota("VESSAMO_DECISIONS_PER_DEVICE_PER_MINUTE", settings.decisions_per_device_per_minute);
  quota("VESSAMO_PENDING_ORDERS_PER_CUSTOMER", settings.pending_orders_per_customer);
  // Merchant values are stored under their full setting names, required and optional ones in the
  // same map. An unset one has no entry, and a missing required one is not an error at this point.
  for (const auto& name : optional_merchant_setting_names("wechat")) {
    if (const auto* v = find(values, name)) settings.wechat.values[name] = *v;
  }
  for (const auto& name : optional_merchant_setting_names("alipay")) {
    if (const auto* v = find(values, name)) settings.alipay.values[name] = *v;
  }
  for (const auto& name : merchant_setting_names("wechat")) {
    if (const auto* v = find(values, name)) settings.wechat.values[name] = *v;
  }
  for (const auto& name : merchant_setting_names("alipay")) {
    if (const auto* v = find(values, name)) settings.alipay.values[name] = *v;
  }
  return settings;
}

}  // namespace vessamo::config
