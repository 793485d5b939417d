#pragma once
// Whether the main window can be seen, from the facts the toolkit reports. The page
// is told on every change so that it can stop painting and pausing timers while
// nobody can see it; a page that loads while the window is hidden is told again,
// since every page assumes it is visible until it hears otherwise.

#include <optional>
#include <string>

namespace vessamo {

// The DOM event the page listens to; its detail is { visible: boolean }.
inline constexpr const char* kVisibilityEventName = "vessamo-host-visibility";

class WindowVisibility {
 public:
  // Each returns the new visibility when the fact changed it, and nothing otherwise.
  std::optional<bool> set_minimised(bool minimised);
  // Fully covered by other windows (partly covered still counts as visible).
  std::optional<bool> set_covered(bool covered);
  // Mapped on screen at all: a withdrawn or unmapped window cannot be seen.
  std::optional<bool> set_shown(bool shown);

  bool visible() const { return shown_ && !minimised_ && !covered_; }
  // A finished page load must hear about a hidden window; a visible one needs no word.
  bool tell_after_load() const { return !visible(); }

 private:
  std::optional<bool> after(bool was) const;

  bool shown_ = true;
  bool minimised_ = false;
  bool covered_ = false;
};

// The script that tells the page's main world.
std::string visibility_event_script(bool visible);

}  // namespace vessamo
