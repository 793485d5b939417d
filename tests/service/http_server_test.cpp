// The real server on a loopback port, spoken to over sockets.
#include <gtest/gtest.h>

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/streambuf.hpp>
#include <cctype>
#include <functional>
#include <sstream>
#include <thread>

#include "api/http/http_server.hpp"
#include "app.hpp"
#include "payments/crypto.hpp"
#include "support/test_support.hpp"

namespace vessamo::test {
namespace {

using api::Json;
namespace http = api::http;

// Each test gets its own folder tree and its own App running on a second thread, so files and
// stored events never carry over from one test to the next.
class HttpServerTest : public ::testing::Test {
 protected:
  // The files are written before the App is built, so it finds them from the start. Tests may add
  // or replace files later while the server runs.
  void SetUp() override {
    dir_.write("dist/index.html", "<!doctype html><title>Vessamo</title><div id=\"root\"></div>");
    dir_.write("dist/assets/index-abc123.js", "console.log('vessamo');");
    dir_.write("dist/privacy.html", "<h1>Vessamo 隐私政策</h1>");
    // The newest version is written between the two older ones, and as text 0.1.9 sorts after
    // 0.1.10. Only a comparison of the numbers picks the right installer.
    dir_.write("downloads/vessamo-windows-0.1.0-setup.exe", "old installer");
    dir_.write("downloads/vessamo-windows-0.1.10-setup.exe", "the newest installer");
    dir_.write("downloads/vessamo-windows-0.1.9-setup.exe", "older installer");
    // Lies beside dist and downloads, in neither served folder. Its text is what the path tests
    // search for in answers.
    dir_.write("secret.txt", "not for the web");
    config::Settings settings;
    // Port 0 lets the system pick a free one, so parallel runs do not collide. Tests ask
    // app_->port() for the real number.
    settings.port = 0;
    settings.threads = 2;
    settings.dist_dir = (dir_.path() / "dist").string();
    settings.downloads_dir = (dir_.path() / "downloads").string();
    settings.data_dir = (dir_.path() / "data").string();
    // The one origin that comes from configuration. The CORS test expects the desktop origins to
    // work without being listed here.
    settings.cors_origins = {"https://vessamo.example"};
    app_ = std::make_unique<App>(settings);
    // run() blocks until stop() is called, so it needs a thread of its own.
    runner_ = std::thread([this] { app_->run(); });
  }
  void TearDown() override {
    // stop() makes run() return and join() waits for that. Destroying a thread that is still
    // joinable would end the whole test program, and the App must outlive its run().
    app_->stop();
    runner_.join();
  }

  // Writes the bytes as they are and collects the stated number of answers, so a test can put
  // several requests into one call.
  std::vector<RawAnswer> send(const std::string& bytes, std::size_t answers = 1) {
    return exchange(app_->port(), bytes, answers);
  }

  // Any extra text must be whole header lines, each ending in \r\n, because it is placed between
  // two other headers. The length is counted in bytes, as HTTP requires.
  static std::string post(const std::string& path, const std::string& body,
                          const std::string& extra = "") {
    return "POST " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n" +
           extra + "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
  }
  // The path goes out untouched. A usual client library might tidy up /../ before sending, and the
  // path tests would then prove nothing.
  static std::string get(const std::string& path, const std::string& extra = "") {
    return "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" + extra + "\r\n";
  }

  // The compact text ends with the closing brace. The size tests rely on that when they insert
  // spaces just before the last character.
  std::string event_body(const std::string& device) {
    return Json{{"anonymous_device_id", device}, {"event_type", "routine_completed"},
                {"work_state", "active_working"}, {"routine_id", "focus-reset"},
                {"action_id", "eye_focus_001"},   {"duration_seconds", 12},
                {"occurred_at", "2026-06-16 08:05:09"}, {"payload", Json::object()}}
        .dump();
  }

  // Declared first and so destroyed last, after the App that works in this folder.
  TempDir dir_;
  std::unique_ptr<App> app_;
  std::thread runner_;
};

// Small answers are written whole, head and body side by side, without Beast's serializer:
// the bytes must be the ones the serializer writes.
TEST(ResponseHeadTest, MatchesWhatTheSerializerWrites) {
  const auto response = [](http::status status, unsigned version, bool keep_alive,
                           std::string body) {
    api::StringResponse r{status, version};
    r.set(http::field::content_type, "application/json; charset=utf-8");
    r.set(http::field::cache_control, "no-store");
    r.body() = std::move(body);
    // Depends on the version: HTTP/1.1 states only a close in its Connection header, while
    // HTTP/1.0 has to state keep-alive. The cases include both.
    r.keep_alive(keep_alive);
    // Sets Content-Length from the body, so it has to run after the body is in place.
    r.prepare_payload();
    return r;
  };
  std::vector<api::StringResponse> cases;
  cases.push_back(response(http::status::created, 11, true, R"({"event":{"id":7}})"));
  // HTTP/1.0 with keep-alive, and a text whose length in bytes is greater than its number of
  // characters.
  cases.push_back(response(http::status::ok, 10, true, R"({"decision":{"headline":"起来走走"}})"));
  cases.push_back(response(http::status::bad_request, 11, false, R"({"error":{}})"));
  cases.push_back(response(http::status::no_content, 11, true, ""));
  auto limited = response(http::status::too_many_requests, 11, true, "{}");
  limited.set(http::field::retry_after, "12");
  limited.set(http::field::access_control_allow_origin, "https://vessamo.example");
  // Fields added after prepare_payload land behind Content-Length, so this case also checks the
  // order in which fields are written.
  limited.insert(http::field::vary, "Origin");
  cases.push_back(limited);
  // HEAD: the length a GET would have answered, no body.
  auto head = response(http::status::ok, 11, true, "{\"ok\":true}");
  // Cleared after Content-Length was set, so the head still announces 11 bytes while nothing
  // follows it.
  head.body().clear();
  cases.push_back(head);
  auto reason = response(http::status::service_unavailable, 11, true, "{}");
  // A reason phrase of its own must replace the standard one for the status.
  reason.reason("Storage Replaced");
  cases.push_back(reason);
  for (const auto& r : cases) {
    std::ostringstream serialized;
    // Beast's stream operator runs the real serializer, which gives the expected bytes for the
    // comparison.
    serialized << r;
    EXPECT_EQ(api::response_head(r) + r.body(), serialized.str());
  }
}

TEST_F(HttpServerTest, KeepsTheConnectionOpenForSeveralRequests) {
  // All three requests go out together on one connection. The 201 in third place shows that the
  // answers keep the order of the requests.
  const auto answers = send(get("/api/payment/readiness") + get("/") +
                                post("/api/events", event_body(fresh_device_id())),
                            3);
  ASSERT_EQ(answers.size(), 3u);
  EXPECT_EQ(answers[0].status, 200u);
  EXPECT_EQ(answers[1].status, 200u);
  EXPECT_EQ(answers[2].status, 201u);
}

TEST_F(HttpServerTest, BodiesOver64KiBAreRefusedWith413AndNothingIsStored) {
  const auto device = fresh_device_id();
  std::string big = event_body(device);
  // Spaces before the closing brace leave the JSON valid, so size is the only reason to refuse it.
  // The spaces alone fill the 64 KiB and the event itself takes it over.
  big.insert(big.size() - 1, std::string(64 * 1024, ' '));
  auto answers = send(post("/api/events", big));
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_EQ(answers[0].status, 413u);
  EXPECT_EQ(Json::parse(answers[0].body)["error"]["code"], "body_too_large");

  // The same without a declared length: chunks that add up past the limit.
  std::string chunked =
      "POST /api/events HTTP/1.1\r\nHost: x\r\nContent-Type: application/json\r\n"
      "Transfer-Encoding: chunked\r\n\r\n";
  // Chunk sizes are hexadecimal: 400 means 1024 bytes. Seventy of them make 71680, past the limit
  // of 65536, and no single chunk gives that away.
  for (int i = 0; i < 70; ++i) chunked += "400\r\n" + std::string(1024, ' ') + "\r\n";
  chunked += "0\r\n\r\n";
  answers = send(chunked);
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_EQ(answers[0].status, 413u);

  // Exactly 64 KiB is within the limit.
  std::string exact = event_body(device);
  // Fills up to the limit exactly: the number of spaces is 65536 less the length of the event,
  // taken before the insertion.
  exact.insert(exact.size() - 1, std::string(64 * 1024 - exact.size(), ' '));
  ASSERT_EQ(exact.size(), 64u * 1024);
  answers = send(post("/api/events", exact));
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_EQ(answers[0].status, 201u);
  // Counts one event for the device, the one of exactly 64 KiB, so the oversized body with the
  // same id left nothing.
  EXPECT_EQ(app_->store().export_device(device).events.size(), 1u);
}

TEST_F(HttpServerTest, ExpectContinueIsAnsweredOnlyForBodiesWithinTheLimit) {
  namespace net = boost::asio;
  // Uses its own socket, because the body must be held back until the interim answer has arrived.
  net::io_context io;
  net::ip::tcp::socket socket(io);
  socket.connect({net::ip::make_address("127.0.0.1"), app_->port()});
  const std::string body = event_body(fresh_device_id());
  // Sends the head alone. A server that waited for the body before answering would leave both
  // sides waiting.
  net::write(socket, net::buffer("POST /api/events HTTP/1.1\r\nHost: x\r\nContent-Type: application/json\r\n"
                                 "Expect: 100-continue\r\nContent-Length: " +
                                 std::to_string(body.size()) + "\r\n\r\n"));
  net::streambuf interim;
  // Nothing but the interim answer can arrive here, since the body is not yet sent, so no part of
  // the final answer is lost in this buffer.
  net::read_until(socket, interim, "\r\n\r\n");
  const std::string head(net::buffers_begin(interim.data()), net::buffers_end(interim.data()));
  // rfind with position 0 matches only at the start, so this is a test for a prefix.
  EXPECT_EQ(head.rfind("HTTP/1.1 100 Continue", 0), 0u) << head;
  net::write(socket, net::buffer(body));
  net::streambuf rest;
  boost::system::error_code ignored;
  // An error is not thrown here. Whatever arrived is judged by the check on the status line below.
  net::read_until(socket, rest, "\r\n\r\n", ignored);
  const std::string final_head(net::buffers_begin(rest.data()), net::buffers_end(rest.data()));
  EXPECT_EQ(final_head.rfind("HTTP/1.1 201", 0), 0u) << final_head;

  // Declares 1000000 bytes and sends none. The first answer must already be the 413, not a 100
  // that invites the upload.
  const auto refused = send("POST /api/events HTTP/1.1\r\nHost: x\r\nContent-Type: application/json\r\n"
                            "Expect: 100-continue\r\nContent-Length: 1000000\r\n\r\n");
  ASSERT_EQ(refused.size(), 1u);
  EXPECT_EQ(refused[0].status, 413u);
}

TEST_F(HttpServerTest, ServesTheInterfaceForUnknownPathsButNeverFilesOutsideDist) {
  // No such file exists in dist. The page's own router handles this path, so the server answers
  // with index.html, recognised below by its root element.
  const auto document = send(get("/payment/success?out_trade_no=vessamo_WX_1"));
  ASSERT_EQ(document.size(), 1u);
  EXPECT_EQ(document[0].status, 200u);
  EXPECT_EQ(document[0].header("Content-Type"), "text/html; charset=utf-8");
  EXPECT_NE(document[0].body.find("id=\"root\""), std::string::npos);

  const auto script = send(get("/assets/index-abc123.js"));
  EXPECT_EQ(script[0].header("Content-Type"), "text/javascript; charset=utf-8");
  // The file name carries a hash of its build, so a browser may keep the file for good.
  EXPECT_NE(script[0].header("Cache-Control").find("immutable"), std::string::npos);
  // A missing asset is a real 404. Answering with index.html would hand the browser HTML where it
  // expects a script.
  EXPECT_EQ(send(get("/assets/missing.js"))[0].status, 404u);
  EXPECT_EQ(send(get("/privacy.html"))[0].body, "<h1>Vessamo 隐私政策</h1>");

  // The link's own path is inside dist while its target is not, so a check of the path text alone
  // would let it through.
  std::filesystem::create_symlink(dir_.path() / "secret.txt", dir_.path() / "dist" / "linked.txt");
  // Covers plain dots, dots and a slash written as percent escapes, a climb out of a subfolder,
  // the link, and a way round through /downloads/.
  for (const char* path : {"/../secret.txt", "/%2e%2e/secret.txt", "/assets/../../secret.txt",
                           "/..%2fsecret.txt", "/linked.txt", "/downloads/../secret.txt"}) {
    const auto answer = send(get(path));
    ASSERT_EQ(answer.size(), 1u) << path;
    // Looks for the secret text and not for a status, because an unknown path may rightly be
    // answered with the interface.
    EXPECT_EQ(answer[0].body.find("not for the web"), std::string::npos) << path;
  }
  // Calls exchange directly to set its last argument, since an answer to HEAD announces a length
  // that no body follows.
  const auto head =
      exchange(app_->port(), "HEAD /privacy.html HTTP/1.1\r\nHost: x\r\n\r\n", 1, true);
  ASSERT_EQ(head.size(), 1u);
  EXPECT_EQ(head[0].status, 200u);
  // size() counts the bytes of the UTF-8 text, which is what Content-Length must state.
  EXPECT_EQ(head[0].header("Content-Length"), std::to_string(std::string("<h1>Vessamo 隐私政策</h1>").size()));
}

TEST_F(HttpServerTest, ReleaseRecordNamesTheNewestInstallerWithSizeAndDigest) {
  // No latest.json is written by the fixture, so this record is worked out from the installers in
  // the folder.
  const auto answer = send(get("/downloads/latest.json"));
  ASSERT_EQ(answer.size(), 1u);
  ASSERT_EQ(answer[0].status, 200u);
  const Json record = Json::parse(answer[0].body);
  EXPECT_EQ(record["version"], "0.1.10");
  EXPECT_EQ(record["bytes"], std::string("the newest installer").size());
  EXPECT_EQ(record["sha256"], payments::sha256_hex("the newest installer"));
  EXPECT_EQ(record["path"], "/downloads/vessamo-windows-0.1.10-setup.exe");
  // Follows the path the record gives, so the record and the download route are shown to agree.
  const auto installer = send(get(record["path"].get<std::string>()));
  EXPECT_EQ(installer[0].body, "the newest installer");
  // Well formed but absent: a download must give 404 and not fall back to the interface.
  EXPECT_EQ(send(get("/downloads/vessamo-windows-9.9.9-setup.exe"))[0].status, 404u);

}

// A published record is served only while every file it names is there, unchanged.
TEST_F(HttpServerTest, PublishedReleaseRecordIsServedOnlyWhenItsFilesMatch) {
  const std::string installer = "the 0.2.0 installer";
  const std::string package = "the 0.2.0 package";
  dir_.write("downloads/vessamo-windows-0.2.0-setup.exe", installer);
  dir_.write("downloads/vessamo_0.2.0_amd64.deb", package);
  const auto entry = [](const std::string& path, std::size_t bytes, const std::string& digest) {
    return Json{{"version", "0.2.0"}, {"path", path}, {"bytes", bytes}, {"sha256", digest}};
  };
  const std::string windows_path = "/downloads/vessamo-windows-0.2.0-setup.exe";
  const std::string linux_path = "/downloads/vessamo_0.2.0_amd64.deb";
  // The Windows installer sits at the top level of the record, the Linux package nested under its
  // own key. Both are checked against their files.
  Json good = entry(windows_path, installer.size(), payments::sha256_hex(installer));
  good["linux"] = entry(linux_path, package.size(), payments::sha256_hex(package));

  // Publishes a record and fetches it back at once. Any status but 200 becomes a null value, which
  // callers take as refused.
  const auto served = [&](const Json& record) {
    dir_.write("downloads/latest.json", record.dump());
    const auto answer = send(get("/downloads/latest.json"));
    EXPECT_EQ(answer.size(), 1u);
    return answer.empty() || answer[0].status != 200 ? Json() : Json::parse(answer[0].body);
  };
  EXPECT_EQ(served(good), good);
  Json upper_case_digest = good;
  std::string digest = payments::sha256_hex(installer);
  for (auto& c : digest) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  // Digests match whatever their letter case, and the record is passed on as published, not
  // rewritten in lower case.
  upper_case_digest["sha256"] = digest;
  EXPECT_EQ(served(upper_case_digest), upper_case_digest);

  struct Case {
    const char* what;
    std::function<void(Json&)> change;
  };
  // Each change starts from the good record and breaks one member. One bad Linux entry is enough
  // to withhold the whole record, even when the Windows part matches.
  const std::vector<Case> refused = {
      {"installer missing", [](Json& r) { r["path"] = "/downloads/vessamo-windows-9.0.0-setup.exe"; }},
      {"size differs", [&](Json& r) { r["bytes"] = installer.size() + 1; }},
      {"digest differs", [](Json& r) { r["sha256"] = payments::sha256_hex("something else"); }},
      {"bytes as text", [&](Json& r) { r["bytes"] = std::to_string(installer.size()); }},
      {"no digest", [](Json& r) { r.erase("sha256"); }},
      {"path outside the folder", [](Json& r) { r["path"] = "/downloads/../secret.txt"; }},
      {"path not under /downloads/", [](Json& r) { r["path"] = "/secret.txt"; }},
      {"package differs", [](Json& r) { r["linux"]["sha256"] = payments::sha256_hex("x"); }},
      {"package missing", [](Json& r) { r["linux"]["path"] = "/downloads/vessamo_9_amd64.deb"; }},
      {"not an object", [](Json& r) { r = Json::array({r}); }},
  };
  for (const auto& c : refused) {
    // A fresh copy, so one case's change does not reach the next.
    Json record = good;
    c.change(record);
    EXPECT_TRUE(served(record).is_null()) << c.what;
  }

  // The file replaced after publication: the record no longer stands for it.
  dir_.write("downloads/latest.json", good.dump());
  // Shows the record is good before the installer is replaced, so the 404 that follows comes from
  // the replacement. It also means an earlier successful check must not be reused for a changed
  // file.
  EXPECT_EQ(send(get("/downloads/latest.json"))[0].status, 200u);
  dir_.write("downloads/vessamo-windows-0.2.0-setup.exe", "a different installer!");
  EXPECT_EQ(send(get("/downloads/latest.json"))[0].status, 404u);
  dir_.write("downloads/latest.json", "{not json");
  // An unreadable record gives 404 as well. The server does not fall back to working one out from
  // the installers, though they are still in the folder.
  EXPECT_EQ(send(get("/downloads/latest.json"))[0].status, 404u);
}

TEST_F(HttpServerTest, CorsAllowsTheDesktopOriginAndConfiguredOnesOnly) {
  // Stops before the blank line, so each request can add its Origin and then end the head.
  const std::string preflight_head =
      "OPTIONS /api/decision HTTP/1.1\r\nHost: x\r\nAccess-Control-Request-Method: POST\r\n"
      "Access-Control-Request-Headers: content-type\r\n";
  for (const char* origin :
       {"vessamo://localhost", "http://vessamo.localhost", "https://vessamo.example"}) {
    const auto answer = send(preflight_head + "Origin: " + origin + "\r\n\r\n");
    ASSERT_EQ(answer.size(), 1u);
    EXPECT_EQ(answer[0].status, 204u) << origin;
    EXPECT_EQ(answer[0].header("Access-Control-Allow-Origin"), origin);
    EXPECT_NE(answer[0].header("Access-Control-Allow-Headers").find("Content-Type"), std::string::npos);
  }
  // The last of these begins with an allowed origin, so a comparison by prefix would wrongly
  // accept it. Origins have to match as a whole.
  for (const char* origin :
       {"https://evil.example", "http://localhost", "http://vessamo.localhost.evil.example"}) {
    const auto refused = send(preflight_head + "Origin: " + origin + "\r\n\r\n");
    EXPECT_EQ(refused[0].status, 403u) << origin;
    // An empty text here means that the header is absent.
    EXPECT_EQ(refused[0].header("Access-Control-Allow-Origin"), "") << origin;
  }

  const auto allowed = send(get("/api/payment/readiness", "Origin: vessamo://localhost\r\n"));
  EXPECT_EQ(allowed[0].header("Access-Control-Allow-Origin"), "vessamo://localhost");
  // Unlike a preflight, a plain GET is not checked for a 403 here. What matters is the absent
  // header, without which a browser keeps the answer from the calling page.
  const auto other = send(get("/api/payment/readiness", "Origin: https://evil.example\r\n"));
  EXPECT_EQ(other[0].header("Access-Control-Allow-Origin"), "");
}

}  // namespace
}  // namespace vessamo::test
