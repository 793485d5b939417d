#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "api/http/http.hpp"
#include "api/json/json_reply.hpp"
#include "store/store.hpp"

namespace vessamo::test {

// A directory removed with everything in it when the test ends.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path write(const std::string& name, const std::string& content) const;

 private:
  std::filesystem::path path_;
};

// The engines the store tests run on: "sqlite" always, "postgresql" when the test
// script started a cluster and set VESSAMO_TEST_DATABASE_URL.
std::vector<std::string> store_engines();
// A fresh store of the engine; for PostgreSQL the shared test database (callers use
// fresh ids, so tests never see each other's rows).
std::unique_ptr<store::Store> open_test_store(const std::string& engine, const TempDir& dir);

// A device id no other test uses.
std::string fresh_device_id();

// A clock the test moves by hand.
struct ManualClock {
  std::shared_ptr<std::atomic<std::int64_t>> now =
      std::make_shared<std::atomic<std::int64_t>>(1781596800000);  // 2026-06-16 08:00 UTC
  std::int64_t operator()() const { return now->load(); }
  void advance_ms(std::int64_t ms) { *now += ms; }
};

// A request as a browser would send it.
api::Request json_post(const std::string& target, const std::string& body);
api::Request get(const std::string& target);

// The body of a string answer as JSON (discarded when it is not JSON).
api::Json body_json(const api::StringResponse& response);

// Sends raw bytes to 127.0.0.1:port and reads answers until `answers` have come or the
// server closes. Each answer: status, headers and body.
struct RawAnswer {
  unsigned status = 0;
  std::string body;
  std::string header(const std::string& name) const;
  std::vector<std::pair<std::string, std::string>> headers;
};
// `head`: the answers are to HEAD requests and carry no body.
std::vector<RawAnswer> exchange(unsigned short port, const std::string& bytes, std::size_t answers,
                                bool head = false);

}  // namespace vessamo::test
