/*
 * Starts a Node.js script as a child process, reads the first line of its output as JSON through a
 * pipe, and ends the child on destruction.
 */
#include "support/stand_in_process.hpp"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <stdexcept>

namespace vessamo::test {

StandInProcess::StandInProcess(const std::string& script, const std::string& dir) {
  int out[2];
  if (pipe(out) != 0) throw std::runtime_error("pipe failed");
  pid_ = fork();
  if (pid_ < 0) throw std::runtime_error("fork failed");
  if (pid_ == 0) {
    dup2(out[1], STDOUT_FILENO);
    close(out[0]);
    close(out[1]);
    execlp("node", "node", script.c_str(), dir.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  // With the parent's write end closed, a child that dies early ends the read instead of blocking
  // it.
  close(out[1]);
  std::string line;
  char c = 0;
  while (read(out[0], &c, 1) == 1 && c != '\n') line += c;
  close(out[0]);
  info_ = api::Json::parse(line, nullptr, false);
  if (!info_.is_object() || !info_.contains("url")) {
    // The destructor does not run when the constructor throws, so the child is ended and reaped
    // here.
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
    throw std::runtime_error("the stand-in gateway did not start: " + line);
  }
}

StandInProcess::~StandInProcess() {
  if (pid_ > 0) {
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
  }
}

}  // namespace vessamo::test
