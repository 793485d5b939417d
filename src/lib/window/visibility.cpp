/*
 * Derives one visible state from three reported facts and answers only when that state flips, so
 * repeated or overlapping reports stay silent.
 */
#include "lib/window/visibility.hpp"

namespace vessamo {

// Minimising a window that is already covered goes from false to false and gives nothing.
std::optional<bool> WindowVisibility::after(bool was) const {
  if (visible() == was) return std::nullopt;
  return visible();
}

std::optional<bool> WindowVisibility::set_minimised(bool minimised) {
  // Taken before the fact is stored, or no change would show.
  const bool was = visible();
  minimised_ = minimised;
  return after(was);
}

std::optional<bool> WindowVisibility::set_covered(bool covered) {
  const bool was = visible();
  covered_ = covered;
  return after(was);
}

std::optional<bool> WindowVisibility::set_shown(bool shown) {
  const bool was = visible();
  shown_ = shown;
  return after(was);
}

std::string visibility_event_script(bool visible) {
  return std::string("window.dispatchEvent(new CustomEvent(\"") + kVisibilityEventName +
         "\", { detail: { visible: " + (visible ? "true" : "false") + " } }));";
}

}  // namespace vessamo
