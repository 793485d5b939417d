#pragma once
// The XDG autostart entry that starts Vessamo at log-on: its text and how the
// desktop's own switches in it are read.

#include <string>
#include <string_view>

namespace vessamo {

inline constexpr std::string_view kAutostartFileName = "Vessamo.desktop";

// The Exec value for one program path: quoted as the desktop entry format wants
// ("`$\ escaped inside the quotes, "%" doubled), then escaped as a string value.
std::string desktop_exec_value(std::string_view executable_path);

// The entry's whole text, enabled, starting `executable_path` with no arguments.
std::string autostart_entry_text(std::string_view executable_path);

// True for an entry that starts a program ([Desktop Entry] with an Exec key) and that
// the desktop has not switched off (Hidden=true or X-GNOME-Autostart-enabled=false).
bool autostart_entry_enabled(std::string_view text);

}  // namespace vessamo
