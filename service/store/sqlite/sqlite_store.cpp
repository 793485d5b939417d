#include "store/sqlite/sqlite_store.hpp"

#include <algorithm>
#include <chrono>

#include "store/device_data.hpp"
#include "store/health_records.hpp"
#include "store/migration.hpp"
#include "store/sqlite/sqlite_connection.hpp"

namespace vessamo::store {
namespace {

// SQLite's own threshold for a checkpoint: the checkpointer starts copying at this size,
// and again each time the log has grown by as much while it could not be started over.
constexpr int kCheckpointPages = 1000;
// Should the checkpointer fall behind, the writer copies the log itself at this size
// rather than let it grow without bound.
constexpr int kLogLimitPages = 16 * kCheckpointPages;

// Under steady load the writer waits this long at most for a batch as large as its last
// one (up to kMostGathered): each commit costs the same system calls (log writes, file
// locks, the check that the file is still in place) however many records it holds.
constexpr auto kGatherWait = std::chrono::microseconds(200);
constexpr std::size_t kMostGathered = 16;
// Work found this soon after the last commit counts as steady load. A lone client, whose
// next record comes only after its answer, finds the writer idle for longer.
constexpr auto kSteadyGap = std::chrono::microseconds(1000);

}  // namespace

struct SqliteStore::LocalWrites {
  SqliteStore* store = nullptr;  // null once the thread stopped committing or the store went
  Defer defer;
  std::vector<Job> jobs;
  bool flush_posted = false;
};

std::shared_ptr<SqliteStore::LocalWrites>& SqliteStore::here() {
  thread_local std::shared_ptr<LocalWrites> local;
  return local;
}

SqliteStore::SqliteStore(const std::string& path)
    : path_(path),
      connection_(std::make_unique<SqliteConnection>(path)) {
  // SQLite's INTEGER PRIMARY KEY is the row id; its INTEGER holds 64 bits.
  migrate(*connection_, {"INTEGER", "INTEGER", "INTEGER"});
  if (path_ != ":memory:") {
    checkpointer_connection_ = std::make_unique<SqliteConnection>(path_);
    connection_->watch_log([this](int pages) { log_committed(pages); });
    checkpointer_ = std::thread([this] { checkpoint_loop(); });
  }
  writer_ = std::thread([this] { write_loop(); });
}

SqliteStore::~SqliteStore() {
  // The loops have stopped: records they gathered but never reached the end of a pass
  // with are committed and answered now.
  {
    std::lock_guard lock(locals_mutex_);
    for (auto& local : locals_) commit_left(*local);
    locals_.clear();
  }
  {
    std::lock_guard lock(queue_mutex_);
    stopping_ = true;
  }
  queue_ready_.notify_one();
  writer_.join();
  if (checkpointer_.joinable()) {
    {
      std::lock_guard lock(checkpoint_mutex_);
      checkpointer_stopping_ = true;
    }
    checkpoint_due_.notify_one();
    checkpointer_.join();
  }
  // Closed before the writing connection: the last one to close copies the whole log.
  checkpointer_connection_.reset();
}

void SqliteStore::log_committed(int pages) {
  bool finish = false;
  bool due = false;
  {
    std::lock_guard lock(checkpoint_mutex_);
    log_pages_ = pages;
    if (pages < copied_at_pages_) copied_at_pages_ = 0;  // the log started over
    finish = finish_checkpoint_ || pages >= kLogLimitPages;
    finish_checkpoint_ = false;
    due = pages >= copied_at_pages_ + kCheckpointPages;
  }
  if (finish) {
    // What the checkpointer copied is not copied again: this is the rest, while no commit
    // can add to it, so that the log can start over at the next write.
    connection_->checkpoint();
  } else if (due) {
    checkpoint_due_.notify_one();
  }
}

void SqliteStore::checkpoint_loop() {
  std::unique_lock lock(checkpoint_mutex_);
  for (;;) {
    // Not while the writer has its part still to do: that would find this copy under way.
    checkpoint_due_.wait(lock, [this] {
      return checkpointer_stopping_ ||
             (!finish_checkpoint_ && log_pages_ >= copied_at_pages_ + kCheckpointPages);
    });
    if (checkpointer_stopping_) return;
    copied_at_pages_ = log_pages_;
    lock.unlock();
    checkpointer_connection_->checkpoint();
    lock.lock();
    // Commits went on while it copied: the writer copies what they added, at its next
    // commit, so that the log can start over even under a writer faster than the copy.
    finish_checkpoint_ = true;
  }
}

void SqliteStore::lend(const std::function<void(SqlConnection&)>& use) {
  std::lock_guard lock(mutex_);
  use(*connection_);
}

void SqliteStore::touch_device_if_due(const std::string& device_id, std::int64_t now_ms,
                                      Touched& touched) {
  // last_seen is kept to the minute: most requests of a device need no write for it.
  const auto seen = device_seen_.find(device_id);
  if (seen != device_seen_.end() && now_ms >= seen->second && now_ms - seen->second < 60000) {
    return;
  }
  touch_device(*connection_, device_id, now_ms);
  touched.seen.emplace_back(device_id, now_ms);
}

void SqliteStore::remember_devices(const Touched& touched) {
  for (const auto& [device_id, now_ms] : touched.seen) {
    if (device_seen_.size() >= 100000) device_seen_.clear();
    device_seen_[device_id] = now_ms;
  }
  for (const auto& device_id : touched.consented) {
    if (consented_.size() >= 100000) consented_.clear();
    consented_.insert(device_id);
  }
}

void SqliteStore::insert(const Record& record, Touched& touched) {
  if (auto* const* decision = std::get_if<DecisionRecord*>(&record)) {
    auto& d = **decision;
    touch_device_if_due(d.device_id, d.decided_at_ms, touched);
    insert_decision(*connection_, d);
  } else {
    auto& e = *std::get<EventRecord*>(record);
    touch_device_if_due(e.device_id, e.received_at_ms, touched);
    const bool with_consent = !consented_.contains(e.device_id);
    insert_event(*connection_, e, with_consent);
    if (with_consent) touched.consented.push_back(e.device_id);
  }
}

void SqliteStore::commit_records(std::span<const Record> records) {
  Touched touched;
  Transaction transaction(*connection_, TransactionKind::write);
  for (const auto& record : records) insert(record, touched);
  transaction.commit();
  remember_devices(touched);
}

void SqliteStore::record_decision(DecisionRecord& decision) {
  const Record record = &decision;
  std::lock_guard lock(mutex_);
  commit_records({&record, 1});
}

void SqliteStore::record_event(EventRecord& event) {
  const Record record = &event;
  std::lock_guard lock(mutex_);
  commit_records({&record, 1});
}

void SqliteStore::lend_reader(const std::function<void(SqlConnection&)>& use) {
  // A private in-memory database has no second connection.
  if (path_ == ":memory:") return lend(use);
  SqliteConnection reader(path_, SqliteConnection::Access::read_only);
  use(reader);
}

void SqliteStore::forget_device(const std::string& device_id) {
  device_seen_.erase(device_id);
  consented_.erase(device_id);
}

void SqliteStore::record_decision_then(std::shared_ptr<DecisionRecord> decision, Done done) {
  submit({std::move(decision), std::move(done)});
}

void SqliteStore::record_event_then(std::shared_ptr<EventRecord> event, Done done) {
  submit({std::move(event), std::move(done)});
}

void SqliteStore::commit_here(Defer defer) {
  auto local = std::make_shared<LocalWrites>();
  local->store = this;
  local->defer = std::move(defer);
  {
    std::lock_guard lock(locals_mutex_);
    locals_.push_back(local);
  }
  here() = std::move(local);
}

void SqliteStore::stop_committing_here() {
  auto& mine = here();
  if (!mine || mine->store != this) return;
  const auto local = std::move(mine);
  {
    std::lock_guard lock(locals_mutex_);
    std::erase(locals_, local);
  }
  commit_left(*local);
}

void SqliteStore::commit_left(LocalWrites& local) {
  // A flush still posted finds no store and does nothing; what it would have committed is
  // committed here.
  local.store = nullptr;
  write_batch(local.jobs);
  local.jobs.clear();
}

void SqliteStore::submit(Job job) {
  const auto& mine = here();
  if (!mine || mine->store != this) return enqueue(std::move(job));
  auto& local = *mine;
  local.jobs.push_back(std::move(job));
  if (local.flush_posted) return;
  local.flush_posted = true;
  // Runs after the handlers already ready on this loop: the records of the whole pass.
  local.defer([local = mine] {
    if (local->store) local->store->flush_local(*local);
  });
}

void SqliteStore::flush_local(LocalWrites& local) {
  local.flush_posted = false;
  std::vector<Job> batch;
  batch.swap(local.jobs);
  if (batch.empty()) return;
  std::unique_lock lock(mutex_, std::try_to_lock);
  if (!lock.owns_lock()) {
    // Long work holds the connection: the writer thread waits for it, not the loop,
    // which meanwhile serves everyone else.
    for (auto& job : batch) enqueue(std::move(job));
    return;
  }
  commit_batch(batch);
  lock.unlock();
  for (auto& job : batch) job.done(nullptr);
}

void SqliteStore::enqueue(Job job) {
  bool wake = false;
  {
    std::lock_guard lock(queue_mutex_);
    queue_.push_back(std::move(job));
    // The writer waits for an empty queue to fill, or, while it gathers, for a batch's worth.
    wake = queue_.size() == 1 || queue_.size() == gather_until_;
  }
  if (wake) queue_ready_.notify_one();
}

void SqliteStore::write_loop() {
  constexpr std::size_t kMaxBatch = 512;
  std::vector<Job> batch;
  std::size_t last_batch = 0;
  auto last_commit = std::chrono::steady_clock::time_point{};
  for (;;) {
    {
      std::unique_lock lock(queue_mutex_);
      queue_ready_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
      if (queue_.empty()) return;  // stopping, and everything queued is written
      const std::size_t wanted = std::min(last_batch, kMostGathered);
      if (queue_.size() < wanted &&
          std::chrono::steady_clock::now() - last_commit < kSteadyGap) {
        gather_until_ = wanted;
        queue_ready_.wait_for(lock, kGatherWait,
                              [this, wanted] { return stopping_ || queue_.size() >= wanted; });
        gather_until_ = 0;
      }
      while (!queue_.empty() && batch.size() < kMaxBatch) {
        batch.push_back(std::move(queue_.front()));
        queue_.pop_front();
      }
    }
    last_batch = batch.size();
    write_batch(batch);
    batch.clear();
    last_commit = std::chrono::steady_clock::now();
  }
}

void SqliteStore::write_batch(std::vector<Job>& batch) {
  if (batch.empty()) return;
  {
    std::lock_guard lock(mutex_);
    commit_batch(batch);
  }
  for (auto& job : batch) job.done(nullptr);
}

void SqliteStore::commit_batch(std::vector<Job>& batch) {
  std::vector<Record> records;
  records.reserve(batch.size());
  for (const auto& job : batch) {
    records.push_back(std::visit([](const auto& owned) { return Record(owned.get()); }, job.record));
  }
  try {
    commit_records(records);
    return;
  } catch (const std::exception&) {
    // One bad record must not fail the others: each alone, in its own transaction.
  }
  for (std::size_t i = 0; i < batch.size(); ++i) {
    auto& job = batch[i];
    std::exception_ptr error;
    try {
      commit_records({&records[i], 1});
    } catch (...) {
      error = std::current_exception();
    }
    // Answered after the lock is released, in the same order.
    job.done = [done = std::move(job.done), error](std::exception_ptr) { done(error); };
  }
}

}  // namespace vessamo::store
