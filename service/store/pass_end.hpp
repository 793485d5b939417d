#pragma once

#include <chrono>
#include <functional>

namespace vessamo::store {

// The end of the pass an event loop is making over its ready connections. A store may
// gather the writes handed to it during one pass and commit them together at its end, on
// the loop's own thread: no hand-over to a writer thread and back for each batch.
class PassEnd {
 public:
  virtual ~PassEnd() = default;
  // Runs `task` on the loop's thread once the handlers already due there have run.
  virtual void defer(std::function<void()> task) = 0;
  // Runs `task` on the loop's thread after `delay`, serving other work meanwhile.
  virtual void defer_after(std::chrono::microseconds delay, std::function<void()> task) = 0;

  // The pass the calling thread is serving, or none.
  static PassEnd* current() { return slot(); }

  // Marks the calling thread as serving a pass of `end`'s loop while it lives.
  class Scope {
   public:
    explicit Scope(PassEnd& end) : previous_(slot()) { slot() = &end; }
    ~Scope() { slot() = previous_; }
    Scope(const Scope&) = delete;
    Scope& operator=(const Scope&) = delete;

   private:
    PassEnd* previous_;
  };

 private:
  static PassEnd*& slot() {
    static thread_local PassEnd* current = nullptr;
    return current;
  }
};

}  // namespace vessamo::store
