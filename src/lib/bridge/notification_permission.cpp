/*
 * Converts the notification permission to and from its text and keeps it in a small file. Writing
 * and reading share the two text functions, so the line break added on writing is trimmed again on
 * reading.
 */
#include "lib/bridge/notification_permission.hpp"

#include <fstream>
#include <iterator>
#include <string>
#include <system_error>

namespace vessamo {

std::string_view to_text(NotificationPermission permission) {
  switch (permission) {
    case NotificationPermission::granted:
      return "granted";
    case NotificationPermission::denied:
      return "denied";
    case NotificationPermission::undecided:
      break;
  }
  return "default";
}

NotificationPermission notification_permission_from_text(std::string_view text) {
  // Only the end is trimmed: "granted" followed by \r\n still matches, but a leading space makes
  // the text undecided.
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) {
    text.remove_suffix(1);
  }
  if (text == "granted") return NotificationPermission::granted;
  if (text == "denied") return NotificationPermission::denied;
  return NotificationPermission::undecided;
}

bool settles_permission_at_load(HostOs os) { return os == HostOs::windows; }

NotificationPermission read_notification_permission(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return NotificationPermission::undecided;
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return notification_permission_from_text(text);
}

bool write_notification_permission(const std::filesystem::path& file,
                                   NotificationPermission permission) {
  std::error_code error;
  // The error is not checked here, because a folder that could not be made shows up when the
  // temporary file fails to open.
  if (file.has_parent_path()) std::filesystem::create_directories(file.parent_path(), error);
  std::filesystem::path temporary = file;
  // It lies beside the target, so the rename stays within one folder.
  temporary += ".new";
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    if (!out) return false;
    out << to_text(permission) << '\n';
    // Flushing before the rename lets a failed write, as on a full disk, return while the old
    // answer is still in place.
    if (!out.flush()) return false;
  }
  // The stream is closed by now, since Windows can refuse to rename an open file. On success this
  // also clears an error left from creating the folder.
  std::filesystem::rename(temporary, file, error);
  return !error;
}

}  // namespace vessamo
