/*
 * Checks, row by row, which display backends are allowed for a session and whether idle time is
 * taken from the session.
 */
#include "lib/startup/display_backend.hpp"

#include <gtest/gtest.h>

#include <string>

namespace vessamo {
namespace {

struct BackendCase {
  const char* name;
  DisplayEnvironment environment;
  // Empty means that nothing is imposed, either because the user has already chosen or because
  // there is no display.
  std::string allowed_backends;
  // Follows the presence of a Wayland display, not the backend: it stays true when the user picks
  // x11 there.
  bool idle_from_session;
};

TEST(DisplayBackend, ChoosesFromTheSessionAndKeepsTheUsersChoice) {
  const BackendCase cases[] = {
      {"X11 session", {"", ":0", ""}, "x11", false},
      {"Wayland with XWayland goes through XWayland", {"wayland-0", ":0", ""}, "x11,wayland", true},
      {"Wayland without XWayland stays on Wayland", {"wayland-0", "", ""}, "wayland", true},
      {"no display at all leaves the toolkit's order", {"", "", ""}, "", false},
      {"the user's Wayland choice stands", {"wayland-0", ":0", "wayland"}, "", true},
      {"the user's X11 choice stands", {"wayland-0", ":0", "x11"}, "", true},
      {"the user's list stands on X11", {"", ":1", "wayland,x11"}, "", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const DisplayChoice choice = choose_display_backend(c.environment);
    EXPECT_EQ(choice.allowed_backends, c.allowed_backends);
    EXPECT_EQ(choice.idle_from_session, c.idle_from_session);
  }
}

}  // namespace
}  // namespace vessamo
