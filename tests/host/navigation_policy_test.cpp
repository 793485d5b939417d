/*
 * Feeds literal addresses to judge_navigation and compares its verdict: load in the window, hand
 * to the system, or refuse.
 */
#include <gtest/gtest.h>

#include <string>

#include "lib/content/navigation_policy.hpp"
#include "lib/content/resolver.hpp"

namespace vessamo {
namespace {

TEST(NavigationPolicy, KeepsThePrivateOriginAndHandsWebAndMailAddressesOut) {
  struct Case {
    std::string uri;
    Navigation verdict;
  };
  const std::string origin(kPrivateOrigin);
  const Case cases[] = {
      {origin + "/", Navigation::allow},
      {origin + "/privacy?x=1#top", Navigation::allow},
      {"about:blank", Navigation::allow},
      {"about:srcdoc", Navigation::allow},
      {"blob:" + origin + "/5d1c", Navigation::allow},  // an exported file
      {"data:text/csv,a", Navigation::allow},
      {"https://example.com/", Navigation::open_externally},
      {"HTTP://example.com/", Navigation::open_externally},
      {"mailto:someone@example.com", Navigation::open_externally},
      {"blob:https://example.com/5d1c", Navigation::refuse},
      {"file:///etc/passwd", Navigation::refuse},
      {"javascript:alert(1)", Navigation::refuse},
      {"about:config", Navigation::refuse},
      {"", Navigation::refuse},
  };
  for (const auto& c : cases) EXPECT_EQ(judge_navigation(c.uri), c.verdict) << c.uri;
  // A host name that merely starts like the private one is another site.
  for (const std::string& look_alike : {origin + ".evil/", origin + "x/", origin + ":8080/"}) {
    // All three begin with the full origin text, so a plain prefix comparison would let them in;
    // the origin must end where the host does.
    EXPECT_NE(judge_navigation(look_alike), Navigation::allow) << look_alike;
  }
  EXPECT_EQ(judge_navigation("vessamo://localhost.evil/"), Navigation::refuse);
}

}  // namespace
}  // namespace vessamo
