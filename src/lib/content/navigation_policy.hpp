#pragma once
// Where the main view may go. Documents of the private origin stay in the view;
// web and mail addresses go to the user's own programs; anything else is refused.

#include <string_view>

namespace vessamo {

enum class Navigation {
  allow,            // the private origin, or a document without an origin of its own
  open_externally,  // refused here, handed to the user's browser or mail program
  refuse,
};

Navigation judge_navigation(std::string_view uri);

}  // namespace vessamo
