/*
 * Resolves URLs against an embedded content table and compares each answer with a fixture file on
 * disk. One parameterised body checks status, body, MIME type, two headers and the exact debug
 * lines, so the order of the fallbacks is pinned along with the file finally served. The single
 * tests cover what that table can't express: lossy decoding, a foreign requesting origin, content
 * without an index, damaged content and URLs outside the private origin. The last test checks the
 * helpers that split a URL into origin and path.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "lib/content/resolver.hpp"
#include "test_content.hpp"

namespace vessamo {
namespace {

// A file that cannot be opened records a failure with its path and yields an empty string, so the
// calling test goes on to its own comparison.
std::string fixture(const std::string& path) {
  // The names are UTF-8; Windows would read a narrow path in its ANSI code page.
  const std::string full = std::string(VESSAMO_TEST_CONTENT_DIR) + "/" + path;
  // Binary mode keeps the bytes as stored. Text mode on Windows would translate line ends and
  // break the comparison for images and modules.
  std::ifstream in(std::filesystem::path(std::u8string(full.begin(), full.end())), std::ios::binary);
  EXPECT_TRUE(in) << path;
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Names are compared exactly, capitals included, and the first match wins. The sentinel keeps an
// absent header apart from one with an empty value.
std::string header(const HttpResponse& response, const std::string& name) {
  for (const auto& [key, value] : response.headers) {
    if (key == name) return value;
  }
  return "<missing>";
}

// An address of the private origin, which differs between the platforms' web views.
std::string at(std::string_view rest) { return std::string(kPrivateOrigin) + std::string(rest); }

// One request and its full expected answer. The served file differs from the requested path when a
// fallback is taken.
struct Case {
  const char* name;
  std::string url;
  const char* served_file;  // fixture whose bytes come back
  const char* mime_type;
  // Compared as a whole, so an empty list asserts that the first lookup hit and no fallback was
  // tried.
  std::vector<std::string> log;  // debug lines, in order
};

// GoogleTest finds the printer by this name.
// NOLINTNEXTLINE(readability-identifier-naming)
void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }

class ResolverTable : public ::testing::TestWithParam<Case> {};

// Each case gets a new resolver and log, so lines from one request cannot leak into another. The
// requesting origin is the private origin itself, with no path.
TEST_P(ResolverTable, AnswersTheFileTheRulesPick) {
  const Case& c = GetParam();
  std::vector<std::string> log;
  // The callback receives a view, so the line is stored as an owned string that can still be read
  // after resolve() returns.
  Resolver resolver(test_content::files(), [&](std::string_view line) { log.emplace_back(line); });
  const HttpResponse response = resolver.resolve(c.url, at(""));
  EXPECT_EQ(response.status, 200);
  EXPECT_EQ(response.body, fixture(c.served_file));
  EXPECT_EQ(response.mime_type, c.mime_type);
  EXPECT_EQ(header(response, "Access-Control-Allow-Origin"), at(""));
  // Getting the sentinel back is the assertion here: the answer must carry no header of this name.
  EXPECT_EQ(header(response, "Content-Security-Policy"), "<missing>");
  EXPECT_EQ(log, c.log);
}


// A path loses its leading slash and at most one trailing slash, then is tried as it is, with
// .html, with /index.html, and last as the root index.html. Each miss logs the next candidate:
// "/docs" misses twice and stops at docs/index.html, while "/api/decision" misses three times and
// still answers 200 with the root page. "/privacy.html//" keeps one slash, so it does not find
// privacy.html. Case names become test names, so they must be unique and use only letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(
    Paths, ResolverTable,
    ::testing::Values(
        Case{"root", at("/"), "index.html", "text/html", {}},
        Case{"empty_path", at(""), "index.html", "text/html", {}},
        Case{"index_by_name", at("/index.html"), "index.html", "text/html", {}},
        Case{"html_fallback",
             at("/privacy"),
             "privacy.html",
             "text/html",
             {"Asset `privacy` not found; fallback to privacy.html"}},
        Case{"folder_index_fallback",
             at("/docs"),
             "docs/index.html",
             "text/html",
             {"Asset `docs` not found; fallback to docs.html",
              "Asset `docs` not found; fallback to docs/index.html"}},
        Case{"folder_without_index",
             at("/assets/"),
             "index.html",
             "text/html",
             {"Asset `assets` not found; fallback to assets.html",
              "Asset `assets` not found; fallback to assets/index.html",
              "Asset `assets` not found; fallback to index.html"}},
        Case{"script_with_query_and_fragment", at("/assets/index-LNafUROT.js?v=1#x"),
             "assets/index-LNafUROT.js", "text/javascript", {}},
        Case{"query_on_the_root", at("/?page=2"), "index.html", "text/html", {}},
        Case{"style_sheet", at("/assets/index-B_CLQZNv.css"), "assets/index-B_CLQZNv.css",
             "text/css", {}},
        Case{"service_path",
             at("/api/decision"),
             "index.html",
             "text/html",
             {"Asset `api/decision` not found; fallback to api/decision.html",
              "Asset `api/decision` not found; fallback to api/decision/index.html",
              "Asset `api/decision` not found; fallback to index.html"}},
        Case{"capitals_are_another_path",
             at("/ASSETS/INDEX-LNAFUROT.JS"),
             "index.html",
             "text/html",
             {"Asset `ASSETS/INDEX-LNAFUROT.JS` not found; fallback to ASSETS/INDEX-LNAFUROT.JS.html",
              "Asset `ASSETS/INDEX-LNAFUROT.JS` not found; fallback to ASSETS/INDEX-LNAFUROT.JS/index.html",
              "Asset `ASSETS/INDEX-LNAFUROT.JS` not found; fallback to index.html"}},
        Case{"percent_encoded_dot", at("/privacy%2Ehtml"), "privacy.html", "text/html", {}},
        Case{"percent_encoded_utf8_name", at("/assets/na%C3%AFve%20file.js"),
             "assets/naïve file.js", "text/javascript", {}},
        Case{"one_trailing_slash_only",
             at("/privacy.html//"),
             "index.html",
             "text/html",
             {"Asset `privacy.html/` not found; fallback to privacy.html/.html",
              "Asset `privacy.html/` not found; fallback to privacy.html//index.html",
              "Asset `privacy.html/` not found; fallback to index.html"}},
        Case{"svg_by_name_not_by_its_xml", at("/favicon.svg"), "favicon.svg",
             "image/svg+xml", {}},
        Case{"xml_by_signature", at("/sitemap.xml"), "sitemap.xml", "text/xml", {}},
        Case{"plain_text", at("/robots.txt"), "robots.txt", "text/plain", {}},
        Case{"json", at("/data.json"), "data.json", "application/json", {}},
        Case{"html_signature_wins_over_extension", at("/notes.txt"), "notes.txt",
             "text/html", {}},
        Case{"png_by_signature", at("/assets/pixel.png"), "assets/pixel.png",
             "image/png", {}},
        Case{"binary_by_extension", at("/assets/model.bin"), "assets/model.bin",
             "application/octet-stream", {}},
        Case{"web_assembly_module", at("/assets/detector.wasm"), "assets/detector.wasm",
             "application/wasm", {}}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

TEST(Resolver, InvalidPercentSequencesBecomeReplacementCharacters) {
  std::vector<std::string> log;
  Resolver resolver(test_content::files(), [&](std::string_view line) { log.emplace_back(line); });
  // %FF is not UTF-8; "%zz" and a lone "%" are not escapes and stay as they are.
  const HttpResponse response = resolver.resolve(at("/a%FFb%zz%"), at(""));
  EXPECT_EQ(response.status, 200);
  EXPECT_EQ(response.body, fixture("index.html"));
  // Calling front() on an empty vector is undefined, so the test has to stop here if nothing was
  // logged.
  ASSERT_FALSE(log.empty());
  // The literals are split because a hex escape takes in every hex digit that follows: without the
  // break, the "b" would become part of \xBD.
  EXPECT_EQ(log.front(), "Asset `a\xEF\xBF\xBD" "b%zz%` not found; fallback to a\xEF\xBF\xBD" "b%zz%.html");
}

// The expected text is written out instead of read through fixture(), because bytes that are not
// UTF-8 come back as U+FFFD (EF BF BD) and the body no longer equals the stored file.
TEST(Resolver, HtmlBodiesAreDecodedLossily) {
  Resolver resolver(test_content::files());
  const HttpResponse response = resolver.resolve(at("/broken.html"), at(""));
  EXPECT_EQ(response.body, "<!doctype html><p>bad \xEF\xBF\xBD\xEF\xBF\xBD bytes \xEF\xBF\xBD</p>\n");
}

// The URL lies in the private origin but the request names another one, which shows that the
// header follows the second argument and not the URL.
TEST(Resolver, EchoesTheRequestingOrigin) {
  Resolver resolver(test_content::files());
  const HttpResponse response = resolver.resolve(at("/robots.txt"), "vessamo://elsewhere");
  EXPECT_EQ(header(response, "Access-Control-Allow-Origin"), "vessamo://elsewhere");
}

// With no index.html to end on, the fallback chain runs out. The error answer still carries the
// allowed origin, and its body names index.html.
TEST(Resolver, WithoutIndexAnswers500AsPlainText) {
  const EmbeddedFile only_robots[] = {test_content::files()[0]};
  // Guards the choice of the first table entry: if it were the index, the last fallback would
  // succeed and the test would no longer cover its case.
  ASSERT_NE(only_robots[0].path, "/index.html");
  Resolver resolver(ContentTable(only_robots, 1));
  const HttpResponse response = resolver.resolve(at("/missing"), at(""));
  EXPECT_EQ(response.status, 500);
  EXPECT_EQ(response.mime_type, "text/plain");
  EXPECT_NE(response.body.find("index.html"), std::string::npos);
  EXPECT_EQ(header(response, "Access-Control-Allow-Origin"), at(""));
}

// The lookup of the index succeeds here, so the 500 comes from the entry's content and not from a
// missing path.
TEST(Resolver, DamagedStreamAnswers500) {
  const EmbeddedFile damaged[] = {{"/index.html", "\x1b\x03\x00\xf8", 100}};
  Resolver resolver(ContentTable(damaged, 1));
  const HttpResponse response = resolver.resolve(at("/"), at(""));
  EXPECT_EQ(response.status, 500);
  EXPECT_EQ(response.mime_type, "text/plain");
}

// The first two URLs begin with the full text of the private origin and then extend its host or
// add a port, so a plain prefix comparison would accept them. A refused URL gets 404, not the
// index fallback.
TEST(Resolver, RefusesUrlsOutsideThePrivateOrigin) {
  Resolver resolver(test_content::files());
  for (const std::string& url : {at(".evil/"), at(":8080/"), std::string("vessamo://other/"),
                                 std::string("http://localhost/")}) {
    EXPECT_EQ(resolver.resolve(url, at("")).status, 404) << url;
  }
}

// An empty path and no path differ: "#x" right after the origin leaves "", while "x/" makes a
// different host and gives nullopt. In "?x=/y" the slash belongs to the query and must not start a
// path. origin_of() keeps an explicit port and gives an empty string for a URL without an origin,
// such as about:blank.
TEST(PrivateOriginPath, CutsQueryAndFragmentFirst) {
  EXPECT_EQ(private_origin_path(at("/a?b#c")), "/a");
  EXPECT_EQ(private_origin_path(at("#x")), "");
  EXPECT_EQ(private_origin_path(at("?x=/y")), "");
  EXPECT_EQ(private_origin_path(at("x/")), std::nullopt);
  EXPECT_EQ(origin_of(at("/a/b?c")), at(""));
  EXPECT_EQ(origin_of("https://example.com:8443"), "https://example.com:8443");
  EXPECT_EQ(origin_of("about:blank"), "");
}

}  // namespace
}  // namespace vessamo
