/*
 * Collects idle time, the foreground application and host details from a SensingProbe and
 * serialises them as JSON. take_snapshot reduces the executable path to a name, derives the
 * category from that name and caps the title length; to_json then writes the result. Whatever the
 * probe cannot tell stays an empty optional and appears as null.
 */
#include "lib/sensing/snapshot.hpp"

#include <algorithm>
#include <array>
#include <nlohmann/json.hpp>
#include <vector>

#include "lib/text/utf8.hpp"

namespace vessamo {
namespace {

struct CategoryKeywords {
  std::string_view category;
  std::array<std::string_view, 5> keywords;  // empty slots are unused
};

// Row order decides when several keywords occur in one name: "qqbrowser.exe" contains both
// "browser" and "qq" and is a browser, because that row comes first.
constexpr std::array<CategoryKeywords, 5> kKeywordTable = {{
    {"meeting", {"zoom", "teams", "tencentmeeting", "wemeet", "dingtalk"}},
    {"browser", {"chrome", "msedge", "firefox", "browser", ""}},
    {"development", {"code", "cursor", "phpstorm", "webstorm", "idea"}},
    {"office", {"excel", "winword", "powerpnt", "wps", ""}},
    {"communication", {"wechat", "weixin", "qq", "slack", ""}},
}};

// The largest signed 32-bit value, 2147483647; take_snapshot caps longer lengths to it.
constexpr std::uint64_t kMaxTitleLength = 0x7FFFFFFF;

bool is_drive_prefix(std::string_view component) {
  return component.size() == 2 && component[1] == ':' &&
         ((component[0] >= 'A' && component[0] <= 'Z') ||
          (component[0] >= 'a' && component[0] <= 'z'));
}

}  // namespace

std::string app_name_from_path(std::string_view path) {
  std::vector<std::string_view> components;
  std::size_t start = 0;
  // Runs one step past the last character so that the final component, which has no separator
  // after it, is collected too.
  for (std::size_t i = 0; i <= path.size(); ++i) {
    if (i == path.size() || path[i] == '/' || path[i] == '\\') {
      const std::string_view part = path.substr(start, i - start);
      if (!part.empty() && part != ".") components.push_back(part);
      start = i + 1;
    }
  }
  // A drive is not a name: "C:\" leaves no components and yields "unknown", while
  // "C:\Tools\app.exe" yields "app.exe".
  if (!components.empty() && is_drive_prefix(components.front())) {
    components.erase(components.begin());
  }
  if (components.empty() || components.back() == "..") return "unknown";
  return std::string(components.back());
}

std::string_view category_for(std::string_view app_name) {
  std::string lowered(app_name);
  for (char& c : lowered) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  for (const auto& row : kKeywordTable) {
    for (const auto keyword : row.keywords) {
      // The empty check is essential, since find locates an empty string in any name and the first
      // row with an unused slot would match everything.
      if (!keyword.empty() && lowered.find(keyword) != std::string::npos) return row.category;
    }
  }
  return "other";
}

std::uint64_t idle_since_last_input(std::uint64_t now_ticks, std::uint32_t last_input_ticks) {
  constexpr std::uint64_t kWrap = std::uint64_t{1} << 32;
  // Joins the high half of the current count to the input's low half. With now at 2^32 + 100 and
  // an input at 4294967000 the result lies ahead of now, so one wrap is taken off and 396 ms
  // remain.
  std::uint64_t last = (now_ticks & ~(kWrap - 1)) | last_input_ticks;
  if (last > now_ticks) {
    // No earlier wrap exists here, and the subtraction below would underflow.
    if (now_ticks < kWrap) return 0;
    last -= kWrap;
  }
  return now_ticks - last;
}

NativeSensingSnapshot take_snapshot(SensingProbe& probe) {
  NativeSensingSnapshot snapshot;
  snapshot.idle_ms = probe.idle_milliseconds();
  if (auto app = probe.foreground_app()) {
    ActiveWindowInfo info;
    info.app_name = utf8_lossy(app_name_from_path(app->executable_path));
    info.category = std::string(category_for(info.app_name));
    info.title_length = std::min<std::uint64_t>(app->title_length, kMaxTitleLength);
    snapshot.active_window = std::move(info);
  }
  snapshot.process_id = probe.own_process_id();
  snapshot.os = probe.os_name();
  snapshot.arch = probe.architecture();
  return snapshot;
}

std::string to_json(const NativeSensingSnapshot& snapshot) {
  nlohmann::ordered_json json;
  json["adapter"] = snapshot.adapter;
  json["os"] = snapshot.os;
  json["arch"] = snapshot.arch;
  // null keeps an unknown idle time apart from a real 0.
  json["idleMs"] = snapshot.idle_ms ? nlohmann::ordered_json(*snapshot.idle_ms) : nullptr;
  if (snapshot.active_window) {
    nlohmann::ordered_json window;
    window["appName"] = snapshot.active_window->app_name;
    window["category"] = snapshot.active_window->category;
    window["titleLength"] = snapshot.active_window->title_length;
    json["activeWindow"] = std::move(window);
  } else {
    json["activeWindow"] = nullptr;
  }
  json["processId"] = snapshot.process_id;
  // Invalid UTF-8 is replaced, where the default handler would throw. The indent of -1 puts
  // everything on one line.
  return json.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

}  // namespace vessamo
