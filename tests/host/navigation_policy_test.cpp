#include <gtest/gtest.h>

#include "lib/content/navigation_policy.hpp"

namespace vessamo {
namespace {

TEST(NavigationPolicy, KeepsThePrivateOriginAndHandsWebAndMailAddressesOut) {
  struct Case {
    const char* uri;
    Navigation verdict;
  };
  const Case cases[] = {
      {"vessamo://localhost/", Navigation::allow},
      {"vessamo://localhost/privacy?x=1#top", Navigation::allow},
      {"about:blank", Navigation::allow},
      {"about:srcdoc", Navigation::allow},
      {"blob:vessamo://localhost/5d1c", Navigation::allow},  // an exported file
      {"data:text/csv,a", Navigation::allow},
      {"https://example.com/", Navigation::open_externally},
      {"HTTP://example.com/", Navigation::open_externally},
      {"mailto:someone@example.com", Navigation::open_externally},
      {"blob:https://example.com/5d1c", Navigation::refuse},
      {"vessamo://localhost.evil/", Navigation::refuse},
      {"file:///etc/passwd", Navigation::refuse},
      {"javascript:alert(1)", Navigation::refuse},
      {"about:config", Navigation::refuse},
      {"", Navigation::refuse},
  };
  for (const auto& c : cases) EXPECT_EQ(judge_navigation(c.uri), c.verdict) << c.uri;
}

}  // namespace
}  // namespace vessamo
