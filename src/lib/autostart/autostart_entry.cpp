/*
 * Builds the text of a desktop entry that starts the program at login, and decides from such a
 * text whether autostart is on. Writing escapes the executable path in two layers before it goes
 * into the Exec line; reading scans line by line and needs no state beyond the text passed in.
 */
#include "lib/autostart/autostart_entry.hpp"

#include "lib/startup/app_identity.hpp"

namespace vessamo {
namespace {

// Strips a trailing '\r' too, so that files with CRLF line ends compare equal.
std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

bool is_true(std::string_view v) { return v == "true" || v == "1"; }
bool is_false(std::string_view v) { return v == "false" || v == "0"; }

}  // namespace

// Quoting for the Exec argument must come first, string escaping second, because a reader undoes
// them in reverse. A '$' in the path becomes \$ and then \\$; one backslash ends up as four.
std::string desktop_exec_value(std::string_view executable_path) {
  std::string quoted = "\"";
  for (const char c : executable_path) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') {
      quoted += '\\';
      quoted += c;
    } else if (c == '%') {
      // A single '%' would start a field code such as %f.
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

std::string autostart_entry_text(std::string_view executable_path) {
  std::string text;
  text += "[Desktop Entry]\n";
  text += "Type=Application\n";
  text += "Version=1.0\n";
  text += "Name=" + std::string(kProductName) + "\n";
  text += "Comment=" + std::string(kPackageDescription) + "\n";
  text += "Exec=" + desktop_exec_value(executable_path) + "\n";
  text += "Icon=" + std::string(kBundleIdentifier) + "\n";
  text += "Terminal=false\n";
  text += "X-GNOME-Autostart-enabled=true\n";
  return text;
}

bool autostart_entry_enabled(std::string_view text) {
  bool in_entry_group = false;
  bool has_exec = false;
  bool enabled = true;
  std::size_t start = 0;
  while (start <= text.size()) {
    const auto end = text.find('\n', start);
    const std::string_view line =
        trim(text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
    // One past the end stops the loop after the last line, even without a closing newline.
    start = end == std::string_view::npos ? text.size() + 1 : end + 1;
    if (line.empty() || line[0] == '#') continue;
    if (line[0] == '[') {
      // Keys in other groups, such as desktop actions, must not count.
      in_entry_group = line == "[Desktop Entry]";
      continue;
    }
    if (!in_entry_group) continue;
    const auto eq = line.find('=');
    if (eq == std::string_view::npos) continue;
    const std::string_view key = trim(line.substr(0, eq));
    const std::string_view value = trim(line.substr(eq + 1));
    if (key == "Exec" && !value.empty()) has_exec = true;
    // Nothing sets this back to true, so one disabling line wins whatever the order.
    if (key == "Hidden" && is_true(value)) enabled = false;
    if (key == "X-GNOME-Autostart-enabled" && is_false(value)) enabled = false;
  }
  return has_exec && enabled;
}

}  // namespace vessamo
