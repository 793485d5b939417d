#pragma once
// The executable behind a process id, read from /proc once per process. The window
// in front rarely changes between snapshots, so most calls are answered from here.
// An entry holds a pidfd of its process: once that process has ended its id may
// belong to another one, and the entry is dropped instead of being trusted.

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace vessamo::linux_host {

class ProcessNames {
 public:
  using Reader = std::function<std::optional<std::string>(unsigned long pid)>;

  explicit ProcessNames(Reader read, std::size_t capacity = 8);
  ~ProcessNames();
  ProcessNames(const ProcessNames&) = delete;
  ProcessNames& operator=(const ProcessNames&) = delete;

  // The executable of `pid`; read again when the process it was read for has ended.
  std::optional<std::string> executable(unsigned long pid);

 private:
  struct Entry {
    unsigned long pid = 0;
    int pidfd = -1;
    std::string executable;
    unsigned long long used = 0;
  };
  void forget(std::size_t index);

  Reader read_;
  std::size_t capacity_;
  std::vector<Entry> entries_;
  unsigned long long clock_ = 0;
};

}  // namespace vessamo::linux_host
