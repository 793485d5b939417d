#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "lib/content/resolver.hpp"
#include "test_content.hpp"

namespace vessamo {
namespace {

std::string fixture(const std::string& path) {
  std::ifstream in(std::string(VESSAMO_TEST_CONTENT_DIR) + "/" + path, std::ios::binary);
  EXPECT_TRUE(in) << path;
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string header(const HttpResponse& response, const std::string& name) {
  for (const auto& [key, value] : response.headers) {
    if (key == name) return value;
  }
  return "<missing>";
}

struct Case {
  const char* name;
  const char* url;
  const char* served_file;  // fixture whose bytes come back
  const char* mime_type;
  std::vector<std::string> log;  // debug lines, in order
};

// GoogleTest finds the printer by this name.
// NOLINTNEXTLINE(readability-identifier-naming)
void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }

class ResolverTable : public ::testing::TestWithParam<Case> {};

TEST_P(ResolverTable, AnswersTheFileTheRulesPick) {
  const Case& c = GetParam();
  std::vector<std::string> log;
  Resolver resolver(test_content::files(), [&](std::string_view line) { log.emplace_back(line); });
  const HttpResponse response = resolver.resolve(c.url, "vessamo://localhost");
  EXPECT_EQ(response.status, 200);
  EXPECT_EQ(response.body, fixture(c.served_file));
  EXPECT_EQ(response.mime_type, c.mime_type);
  EXPECT_EQ(header(response, "Access-Control-Allow-Origin"), "vessamo://localhost");
  EXPECT_EQ(header(response, "Content-Security-Policy"), "<missing>");
  EXPECT_EQ(log, c.log);
}


INSTANTIATE_TEST_SUITE_P(
    Paths, ResolverTable,
    ::testing::Values(
        Case{"root", "vessamo://localhost/", "index.html", "text/html", {}},
        Case{"empty_path", "vessamo://localhost", "index.html", "text/html", {}},
        Case{"index_by_name", "vessamo://localhost/index.html", "index.html", "text/html", {}},
        Case{"html_fallback",
             "vessamo://localhost/privacy",
             "privacy.html",
             "text/html",
             {"Asset `privacy` not found; fallback to privacy.html"}},
        Case{"folder_index_fallback",
             "vessamo://localhost/docs",
             "docs/index.html",
             "text/html",
             {"Asset `docs` not found; fallback to docs.html",
              "Asset `docs` not found; fallback to docs/index.html"}},
        Case{"folder_without_index",
             "vessamo://localhost/assets/",
             "index.html",
             "text/html",
             {"Asset `assets` not found; fallback to assets.html",
              "Asset `assets` not found; fallback to assets/index.html",
              "Asset `assets` not found; fallback to index.html"}},
        Case{"script_with_query_and_fragment", "vessamo://localhost/assets/index-LNafUROT.js?v=1#x",
             "assets/index-LNafUROT.js", "text/javascript", {}},
        Case{"query_on_the_root", "vessamo://localhost/?page=2", "index.html", "text/html", {}},
        Case{"style_sheet", "vessamo://localhost/assets/index-B_CLQZNv.css", "assets/index-B_CLQZNv.css",
             "text/css", {}},
        Case{"service_path",
             "vessamo://localhost/api/decision",
             "index.html",
             "text/html",
             {"Asset `api/decision` not found; fallback to api/decision.html",
              "Asset `api/decision` not found; fallback to api/decision/index.html",
              "Asset `api/decision` not found; fallback to index.html"}},
        Case{"capitals_are_another_path",
             "vessamo://localhost/ASSETS/INDEX-LNAFUROT.JS",
             "index.html",
             "text/html",
             {"Asset `ASSETS/INDEX-LNAFUROT.JS` not found; fallback to ASSETS/INDEX-LNAFUROT.JS.html",
              "Asset `ASSETS/INDEX-LNAFUROT.JS` not found; fallback to ASSETS/INDEX-LNAFUROT.JS/index.html",
              "Asset `ASSETS/INDEX-LNAFUROT.JS` not found; fallback to index.html"}},
        Case{"percent_encoded_dot", "vessamo://localhost/privacy%2Ehtml", "privacy.html", "text/html", {}},
        Case{"percent_encoded_utf8_name", "vessamo://localhost/assets/na%C3%AFve%20file.js",
             "assets/naïve file.js", "text/javascript", {}},
        Case{"one_trailing_slash_only",
             "vessamo://localhost/privacy.html//",
             "index.html",
             "text/html",
             {"Asset `privacy.html/` not found; fallback to privacy.html/.html",
              "Asset `privacy.html/` not found; fallback to privacy.html//index.html",
              "Asset `privacy.html/` not found; fallback to index.html"}},
        Case{"svg_by_name_not_by_its_xml", "vessamo://localhost/favicon.svg", "favicon.svg",
             "image/svg+xml", {}},
        Case{"xml_by_signature", "vessamo://localhost/sitemap.xml", "sitemap.xml", "text/xml", {}},
        Case{"plain_text", "vessamo://localhost/robots.txt", "robots.txt", "text/plain", {}},
        Case{"json", "vessamo://localhost/data.json", "data.json", "application/json", {}},
        Case{"html_signature_wins_over_extension", "vessamo://localhost/notes.txt", "notes.txt",
             "text/html", {}},
        Case{"png_by_signature", "vessamo://localhost/assets/pixel.png", "assets/pixel.png",
             "image/png", {}},
        Case{"binary_by_extension", "vessamo://localhost/assets/model.bin", "assets/model.bin",
             "application/octet-stream", {}}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

TEST(Resolver, InvalidPercentSequencesBecomeReplacementCharacters) {
  std::vector<std::string> log;
  Resolver resolver(test_content::files(), [&](std::string_view line) { log.emplace_back(line); });
  // %FF is not UTF-8; "%zz" and a lone "%" are not escapes and stay as they are.
  const HttpResponse response = resolver.resolve("vessamo://localhost/a%FFb%zz%", "vessamo://localhost");
  EXPECT_EQ(response.status, 200);
  EXPECT_EQ(response.body, fixture("index.html"));
  ASSERT_FALSE(log.empty());
  EXPECT_EQ(log.front(), "Asset `a\xEF\xBF\xBD" "b%zz%` not found; fallback to a\xEF\xBF\xBD" "b%zz%.html");
}

TEST(Resolver, HtmlBodiesAreDecodedLossily) {
  Resolver resolver(test_content::files());
  const HttpResponse response = resolver.resolve("vessamo://localhost/broken.html", "vessamo://localhost");
  EXPECT_EQ(response.body, "<!doctype html><p>bad \xEF\xBF\xBD\xEF\xBF\xBD bytes \xEF\xBF\xBD</p>\n");
}

TEST(Resolver, EchoesTheRequestingOrigin) {
  Resolver resolver(test_content::files());
  const HttpResponse response = resolver.resolve("vessamo://localhost/robots.txt", "vessamo://elsewhere");
  EXPECT_EQ(header(response, "Access-Control-Allow-Origin"), "vessamo://elsewhere");
}

TEST(Resolver, WithoutIndexAnswers500AsPlainText) {
  const EmbeddedFile only_robots[] = {test_content::files()[0]};
  ASSERT_NE(only_robots[0].path, "/index.html");
  Resolver resolver(ContentTable(only_robots, 1));
  const HttpResponse response = resolver.resolve("vessamo://localhost/missing", "vessamo://localhost");
  EXPECT_EQ(response.status, 500);
  EXPECT_EQ(response.mime_type, "text/plain");
  EXPECT_NE(response.body.find("index.html"), std::string::npos);
  EXPECT_EQ(header(response, "Access-Control-Allow-Origin"), "vessamo://localhost");
}

TEST(Resolver, DamagedStreamAnswers500) {
  const EmbeddedFile damaged[] = {{"/index.html", "\x1b\x03\x00\xf8", 100}};
  Resolver resolver(ContentTable(damaged, 1));
  const HttpResponse response = resolver.resolve("vessamo://localhost/", "vessamo://localhost");
  EXPECT_EQ(response.status, 500);
  EXPECT_EQ(response.mime_type, "text/plain");
}

TEST(Resolver, RefusesUrlsOutsideThePrivateOrigin) {
  Resolver resolver(test_content::files());
  for (const char* url : {"vessamo://localhost.evil/", "vessamo://localhost:8080/", "vessamo://other/",
                          "http://localhost/"}) {
    EXPECT_EQ(resolver.resolve(url, "vessamo://localhost").status, 404) << url;
  }
}

TEST(PrivateOriginPath, CutsQueryAndFragmentFirst) {
  EXPECT_EQ(private_origin_path("vessamo://localhost/a?b#c"), "/a");
  EXPECT_EQ(private_origin_path("vessamo://localhost#x"), "");
  EXPECT_EQ(private_origin_path("vessamo://localhost?x=/y"), "");
  EXPECT_EQ(private_origin_path("vessamo://localhostx/"), std::nullopt);
  EXPECT_EQ(origin_of("vessamo://localhost/a/b?c"), "vessamo://localhost");
  EXPECT_EQ(origin_of("https://example.com:8443"), "https://example.com:8443");
  EXPECT_EQ(origin_of("about:blank"), "");
}

}  // namespace
}  // namespace vessamo
