#include "platform/linux/process_names.hpp"

#include <poll.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>

namespace vessamo::linux_host {
namespace {

int open_pidfd(unsigned long pid) {
#ifdef SYS_pidfd_open
  return static_cast<int>(syscall(SYS_pidfd_open, static_cast<pid_t>(pid), 0));
#else
  (void)pid;
  return -1;
#endif
}

// A pidfd turns readable when its process ends.
bool still_running(int pidfd) {
  pollfd entry{pidfd, POLLIN, 0};
  return poll(&entry, 1, 0) == 0;
}

}  // namespace

ProcessNames::ProcessNames(Reader read, std::size_t capacity)
    : read_(std::move(read)), capacity_(std::max<std::size_t>(capacity, 1)) {}

ProcessNames::~ProcessNames() {
  for (const Entry& entry : entries_) close(entry.pidfd);
}

void ProcessNames::forget(std::size_t index) {
  close(entries_[index].pidfd);
  entries_.erase(entries_.begin() + static_cast<std::ptrdiff_t>(index));
}

std::optional<std::string> ProcessNames::executable(unsigned long pid) {
  ++clock_;
  for (std::size_t i = 0; i < entries_.size(); ++i) {
    if (entries_[i].pid != pid) continue;
    if (still_running(entries_[i].pidfd)) {
      entries_[i].used = clock_;
      return entries_[i].executable;
    }
    forget(i);
    break;
  }
  // The pidfd is taken before reading: if its process still runs after the read,
  // the name read is that process's and not a successor's.
  const int pidfd = open_pidfd(pid);
  std::optional<std::string> executable = read_(pid);
  if (pidfd < 0) return executable;
  if (!executable || !still_running(pidfd)) {
    close(pidfd);
    return executable;
  }
  if (entries_.size() >= capacity_) {
    const auto oldest = std::min_element(entries_.begin(), entries_.end(),
                                         [](const Entry& a, const Entry& b) { return a.used < b.used; });
    forget(static_cast<std::size_t>(oldest - entries_.begin()));
  }
  entries_.push_back(Entry{pid, pidfd, *executable, clock_});
  return executable;
}

}  // namespace vessamo::linux_host
