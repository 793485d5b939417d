/*
 * Supplies what the service tests share: temporary directories, stores for each engine under test,
 * request builders and a raw HTTP client. A SQLite store lives inside the caller's TempDir, so
 * that directory must outlive it. PostgreSQL is chosen by environment variables, which both the
 * engine list and the store opener read.
 */
#include "support/test_support.hpp"

#include <gtest/gtest.h>

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <cstdlib>
#include <fstream>

#include "payments/crypto.hpp"
#include "store/postgres/postgres_store.hpp"
#include "store/sqlite/sqlite_store.hpp"

namespace vessamo::test {
namespace fs = std::filesystem;

TempDir::TempDir() {
  path_ = fs::temp_directory_path() /
          ("vessamo-test-" + payments::random_text(12, "abcdefghijklmnopqrstuvwxyz0123456789"));
  fs::create_directories(path_);
}

TempDir::~TempDir() {
  // A failed removal is ignored, since a destructor must not throw.
  std::error_code ignored;
  fs::remove_all(path_, ignored);
}

// The name may contain subdirectories, which are created first; binary mode keeps line ends as
// given.
fs::path TempDir::write(const std::string& name, const std::string& content) const {
  const fs::path file = path_ / name;
  fs::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary) << content;
  return file;
}

std::vector<std::string> store_engines() {
  std::vector<std::string> engines = {"sqlite"};
  const char* url = std::getenv("VESSAMO_TEST_DATABASE_URL");
  const char* required = std::getenv("VESSAMO_TEST_REQUIRE_POSTGRES");
  // Requiring PostgreSQL without giving its address still lists the engine, so its tests fail in
  // open_test_store instead of silently not running.
  if ((url && *url) || (required && std::string(required) == "1")) engines.push_back("postgresql");
  return engines;
}

std::unique_ptr<store::Store> open_test_store(const std::string& engine, const TempDir& dir) {
  if (engine == "sqlite") {
    return std::make_unique<store::SqliteStore>((dir.path() / "store.sqlite3").string());
  }
  const char* url = std::getenv("VESSAMO_TEST_DATABASE_URL");
  if (!url || !*url) {
    ADD_FAILURE() << "VESSAMO_TEST_REQUIRE_POSTGRES=1 but VESSAMO_TEST_DATABASE_URL is not set";
    return nullptr;
  }
  return std::make_unique<store::PostgresStore>(url, 8);
}

std::string fresh_device_id() {
  return "vs_" + payments::random_text(24, "0123456789abcdef");
}

api::Request json_post(const std::string& target, const std::string& body) {
  api::Request request{api::http::verb::post, target, 11};
  request.set(api::http::field::content_type, "application/json");
  request.body() = body;
  // Sets Content-Length from the body, so it must come after the body is assigned.
  request.prepare_payload();
  return request;
}

api::Request get(const std::string& target) {
  return api::Request{api::http::verb::get, target, 11};
}

api::Json body_json(const api::StringResponse& response) {
  return api::Json::parse(response.body(), nullptr, false);
}

std::string RawAnswer::header(const std::string& name) const {
  for (const auto& [key, value] : headers) {
    if (boost::beast::iequals(key, name)) return value;
  }
  return {};
}

std::vector<RawAnswer> exchange(unsigned short port, const std::string& bytes, std::size_t answers,
                                bool head) {
  namespace net = boost::asio;
  namespace http = boost::beast::http;
  net::io_context io;
  net::ip::tcp::socket socket(io);
  socket.connect({net::ip::make_address("127.0.0.1"), port});
  boost::system::error_code error;
  // A server may answer and close before taking all the bytes, so a write error does not stop the
  // reading; the first read overwrites it.
  net::write(socket, net::buffer(bytes), error);
  std::vector<RawAnswer> out;
  // Shared by all the reads: one read may already take in the start of the next answer.
  boost::beast::flat_buffer buffer;
  while (out.size() < answers) {
    http::response_parser<http::string_body> parser;
    parser.body_limit(64 * 1024 * 1024);
    // A HEAD answer may state a length with no body after it; without this the parser would wait
    // for those bytes.
    parser.skip(head);
    http::read(socket, buffer, parser, error);
    if (error) break;
    RawAnswer answer;
    answer.status = parser.get().result_int();
    answer.body = parser.get().body();
    for (const auto& field : parser.get()) {
      answer.headers.emplace_back(std::string(field.name_string()), std::string(field.value()));
    }
    out.push_back(std::move(answer));
  }
  return out;
}

}  // namespace vessamo::test
