#pragma once

#include <sys/types.h>

#include <string>

#include "api/json/json_reply.hpp"

namespace vessamo::test {

// A stand-in gateway (a Node.js program of this test suite) run as a child process for
// the length of a test. It prints one JSON line when it listens; that line is `info`.
class StandInProcess {
 public:
  // `script`: the program; `dir`: where it writes the keys it makes.
  StandInProcess(const std::string& script, const std::string& dir);
  ~StandInProcess();
  StandInProcess(const StandInProcess&) = delete;
  StandInProcess& operator=(const StandInProcess&) = delete;

  const api::Json& info() const { return info_; }
  std::string url() const { return info_["url"].get<std::string>(); }

 private:
  pid_t pid_ = -1;
  api::Json info_;
};

}  // namespace vessamo::test
