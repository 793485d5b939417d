#pragma once
// The user's answer on desktop notifications and where each platform keeps it.
//
// On Windows every loaded document starts "denied" and asking is granted without a
// prompt, so nothing is kept. Elsewhere the answer is the user's and is kept with the
// host's web data: a fresh install reads "default" so the page can ask, and an answer
// holds across reloads and restarts.

#include <filesystem>
#include <string_view>

namespace vessamo {

enum class NotificationPermission { undecided, granted, denied };

// "default", "granted", "denied": the values the page's `Notification.permission` takes.
std::string_view to_text(NotificationPermission permission);
// Unknown or empty text reads as undecided, so a damaged file asks again.
NotificationPermission notification_permission_from_text(std::string_view text);

enum class HostOs { windows, freedesktop };

#ifdef _WIN32
inline constexpr HostOs kHostOs = HostOs::windows;
#else
inline constexpr HostOs kHostOs = HostOs::freedesktop;
#endif

// Whether the document-start script settles a fresh document's permission to
// "denied" (Windows), rather than starting from the kept answer.
bool settles_permission_at_load(HostOs os);

// The file of the kept answer inside the host's web data folder.
inline constexpr std::string_view kNotificationPermissionFile = "notification-permission";

// A missing or unreadable file is undecided.
NotificationPermission read_notification_permission(const std::filesystem::path& file);
// Writes through a temporary file so a crash leaves the old answer or the new one;
// false when the folder cannot be written.
bool write_notification_permission(const std::filesystem::path& file,
                                   NotificationPermission permission);

}  // namespace vessamo
