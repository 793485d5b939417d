#pragma once
// Where the main view may go. Documents of the private origin stay in the view;
// web and mail addresses go to the user's own programs; anything else is refused.

#include <string_view>

namespace vessamo {

enum class Navigation {
  Allow,           // the private origin, or a document without an origin of its own
  OpenExternally,  // refused here, handed to the user's browser or mail program
  Refuse,
};

Navigation judgeNavigation(std::string_view uri);

}  // namespace vessamo
