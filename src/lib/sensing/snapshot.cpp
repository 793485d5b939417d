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

constexpr std::array<CategoryKeywords, 5> kKeywordTable = {{
    {"meeting", {"zoom", "teams", "tencentmeeting", "wemeet", "dingtalk"}},
    {"browser", {"chrome", "msedge", "firefox", "browser", ""}},
    {"development", {"code", "cursor", "phpstorm", "webstorm", "idea"}},
    {"office", {"excel", "winword", "powerpnt", "wps", ""}},
    {"communication", {"wechat", "weixin", "qq", "slack", ""}},
}};

constexpr std::uint64_t kMaxTitleLength = 0x7FFFFFFF;

bool isDrivePrefix(std::string_view component) {
  return component.size() == 2 && component[1] == ':' &&
         ((component[0] >= 'A' && component[0] <= 'Z') ||
          (component[0] >= 'a' && component[0] <= 'z'));
}

}  // namespace

std::string appNameFromPath(std::string_view path) {
  std::vector<std::string_view> components;
  std::size_t start = 0;
  for (std::size_t i = 0; i <= path.size(); ++i) {
    if (i == path.size() || path[i] == '/' || path[i] == '\\') {
      const std::string_view part = path.substr(start, i - start);
      if (!part.empty() && part != ".") components.push_back(part);
      start = i + 1;
    }
  }
  if (!components.empty() && isDrivePrefix(components.front())) {
    components.erase(components.begin());
  }
  if (components.empty() || components.back() == "..") return "unknown";
  return std::string(components.back());
}

std::string_view categoryFor(std::string_view appName) {
  std::string lowered(appName);
  for (char& c : lowered) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  for (const auto& row : kKeywordTable) {
    for (const auto keyword : row.keywords) {
      if (!keyword.empty() && lowered.find(keyword) != std::string::npos) return row.category;
    }
  }
  return "other";
}

NativeSensingSnapshot takeSnapshot(SensingProbe& probe) {
  NativeSensingSnapshot snapshot;
  snapshot.idleMs = probe.idleMilliseconds();
  if (auto app = probe.foregroundApp()) {
    ActiveWindowInfo info;
    info.appName = utf8Lossy(appNameFromPath(app->executablePath));
    info.category = std::string(categoryFor(info.appName));
    info.titleLength = std::min<std::uint64_t>(app->titleLength, kMaxTitleLength);
    snapshot.activeWindow = std::move(info);
  }
  snapshot.processId = probe.ownProcessId();
  snapshot.os = probe.osName();
  snapshot.arch = probe.architecture();
  return snapshot;
}

std::string toJson(const NativeSensingSnapshot& snapshot) {
  nlohmann::ordered_json json;
  json["adapter"] = snapshot.adapter;
  json["os"] = snapshot.os;
  json["arch"] = snapshot.arch;
  json["idleMs"] = snapshot.idleMs ? nlohmann::ordered_json(*snapshot.idleMs) : nullptr;
  if (snapshot.activeWindow) {
    nlohmann::ordered_json window;
    window["appName"] = snapshot.activeWindow->appName;
    window["category"] = snapshot.activeWindow->category;
    window["titleLength"] = snapshot.activeWindow->titleLength;
    json["activeWindow"] = std::move(window);
  } else {
    json["activeWindow"] = nullptr;
  }
  json["processId"] = snapshot.processId;
  return json.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

}  // namespace vessamo
