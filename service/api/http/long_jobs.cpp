/*
 * Runs posted jobs on a fixed set of threads that share one queue, one stop flag and one mutex.
 * post() queues a job and wakes a thread; work() takes the oldest job and runs it with the mutex
 * released, so posting goes on meanwhile. stop() sets the flag, drops the waiting jobs and joins
 * the threads.
 */
#include "api/http/long_jobs.hpp"

namespace vessamo::api {

LongJobs::LongJobs(unsigned threads, std::size_t max_waiting) : max_waiting_(max_waiting) {
  for (unsigned i = 0; i < threads; ++i) threads_.emplace_back([this] { work(); });
}

LongJobs::~LongJobs() { stop(); }

bool LongJobs::post(std::function<void()> job) {
  {
    std::lock_guard lock(mutex_);
    if (stopping_ || waiting_.size() >= max_waiting_) return false;
    waiting_.push_back(std::move(job));
  }
  ready_.notify_one();
  return true;
}

void LongJobs::stop() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    waiting_.clear();
  }
  ready_.notify_all();
  for (auto& thread : threads_) {
    if (thread.joinable()) thread.join();
  }
}

bool LongJobs::stopping() const {
  std::lock_guard lock(mutex_);
  return stopping_;
}

void LongJobs::work() {
  for (;;) {
    std::function<void()> job;
    {
      std::unique_lock lock(mutex_);
      ready_.wait(lock, [this] { return stopping_ || !waiting_.empty(); });
      // Tested before the queue is touched, because the wait also ends on a stop, when the queue
      // is empty.
      if (stopping_) return;
      job = std::move(waiting_.front());
      waiting_.pop_front();
    }
    job();
  }
}

}  // namespace vessamo::api
