#include "lib/autostart/autostart_entry.hpp"

#include "lib/startup/app_identity.hpp"

namespace vessamo {
namespace {

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

bool isTrue(std::string_view v) { return v == "true" || v == "1"; }
bool isFalse(std::string_view v) { return v == "false" || v == "0"; }

}  // namespace

std::string desktopExecValue(std::string_view executablePath) {
  std::string quoted = "\"";
  for (const char c : executablePath) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') {
      quoted += '\\';
      quoted += c;
    } else if (c == '%') {
      quoted += "%%";
    } else {
      quoted += c;
    }
  }
  quoted += '"';

  std::string value;
  for (const char c : quoted) {
    switch (c) {
      case '\\': value += "\\\\"; break;
      case '\n': value += "\\n"; break;
      case '\t': value += "\\t"; break;
      case '\r': value += "\\r"; break;
      default: value += c;
    }
  }
  return value;
}

std::string autostartEntryText(std::string_view executablePath) {
  std::string text;
  text += "[Desktop Entry]\n";
  text += "Type=Application\n";
  text += "Version=1.0\n";
  text += "Name=" + std::string(kProductName) + "\n";
  text += "Comment=" + std::string(kPackageDescription) + "\n";
  text += "Exec=" + desktopExecValue(executablePath) + "\n";
  text += "Icon=" + std::string(kBundleIdentifier) + "\n";
  text += "Terminal=false\n";
  text += "X-GNOME-Autostart-enabled=true\n";
  return text;
}

bool autostartEntryEnabled(std::string_view text) {
  bool inEntryGroup = false;
  bool hasExec = false;
  bool enabled = true;
  std::size_t start = 0;
  while (start <= text.size()) {
    const auto end = text.find('\n', start);
    const std::string_view line =
        trim(text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
    start = end == std::string_view::npos ? text.size() + 1 : end + 1;
    if (line.empty() || line[0] == '#') continue;
    if (line[0] == '[') {
      inEntryGroup = line == "[Desktop Entry]";
      continue;
    }
    if (!inEntryGroup) continue;
    const auto eq = line.find('=');
    if (eq == std::string_view::npos) continue;
    const std::string_view key = trim(line.substr(0, eq));
    const std::string_view value = trim(line.substr(eq + 1));
    if (key == "Exec" && !value.empty()) hasExec = true;
    if (key == "Hidden" && isTrue(value)) enabled = false;
    if (key == "X-GNOME-Autostart-enabled" && isFalse(value)) enabled = false;
  }
  return hasExec && enabled;
}

}  // namespace vessamo
