#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace vessamo::api {

// A few threads for work that takes long (privacy exports and deletions), so that it never
// holds up an event loop and the connections it serves. Jobs wait in a bounded queue.
class LongJobs {
 public:
  LongJobs(unsigned threads, std::size_t max_waiting);
  ~LongJobs();
  LongJobs(const LongJobs&) = delete;
  LongJobs& operator=(const LongJobs&) = delete;

  // False when as many jobs wait as may, or when stopped: the caller answers "busy".
  bool post(std::function<void()> job);
  // Jobs not begun are dropped; running ones see stopping() and end soon. Waits for them.
  void stop();
  bool stopping() const;

 private:
  void work();

  const std::size_t max_waiting_;
  mutable std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<std::function<void()>> waiting_;
  bool stopping_ = false;
  std::vector<std::thread> threads_;
};

}  // namespace vessamo::api
