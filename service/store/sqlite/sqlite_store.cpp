#include "store/sqlite/sqlite_store.hpp"

#include "store/device_data.hpp"
#include "store/health_records.hpp"
#include "store/migration.hpp"
#include "store/sqlite/sqlite_connection.hpp"

namespace vessamo::store {

SqliteStore::SqliteStore(const std::string& path)
    : path_(path),
      connection_(std::make_unique<SqliteConnection>(path)) {
  // SQLite's INTEGER PRIMARY KEY is the row id; its INTEGER holds 64 bits.
  migrate(*connection_, {"INTEGER", "INTEGER", "INTEGER"});
  writer_ = std::thread([this] { write_loop(); });
}

SqliteStore::~SqliteStore() {
  {
    std::lock_guard lock(queue_mutex_);
    stopping_ = true;
  }
  queue_ready_.notify_one();
  writer_.join();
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
  touched.emplace_back(device_id, now_ms);
}

void SqliteStore::remember_devices(const Touched& touched) {
  for (const auto& [device_id, now_ms] : touched) {
    if (device_seen_.size() >= 100000) device_seen_.clear();
    device_seen_[device_id] = now_ms;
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
    insert_event(*connection_, e);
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

void SqliteStore::forget_device(const std::string& device_id) { device_seen_.erase(device_id); }

void SqliteStore::record_decision_then(std::shared_ptr<DecisionRecord> decision, Done done) {
  enqueue({std::move(decision), std::move(done)});
}

void SqliteStore::record_event_then(std::shared_ptr<EventRecord> event, Done done) {
  enqueue({std::move(event), std::move(done)});
}

void SqliteStore::enqueue(Job job) {
  {
    std::lock_guard lock(queue_mutex_);
    queue_.push_back(std::move(job));
  }
  queue_ready_.notify_one();
}

void SqliteStore::write_loop() {
  constexpr std::size_t kMaxBatch = 512;
  std::vector<Job> batch;
  for (;;) {
    {
      std::unique_lock lock(queue_mutex_);
      queue_ready_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
      if (queue_.empty()) return;  // stopping, and everything queued is written
      while (!queue_.empty() && batch.size() < kMaxBatch) {
        batch.push_back(std::move(queue_.front()));
        queue_.pop_front();
      }
    }
    write_batch(batch);
    batch.clear();
  }
}

void SqliteStore::write_batch(std::vector<Job>& batch) {
  {
    std::lock_guard lock(mutex_);
    std::vector<Record> records;
    records.reserve(batch.size());
    for (const auto& job : batch) {
      records.push_back(std::visit([](const auto& owned) { return Record(owned.get()); }, job.record));
    }
    bool committed = false;
    try {
      commit_records(records);
      committed = true;
    } catch (const std::exception&) {
      committed = false;
    }
    if (!committed) {
      // One bad record must not fail the others: each alone, in its own transaction.
      for (std::size_t i = 0; i < batch.size(); ++i) {
        auto& job = batch[i];
        std::exception_ptr error;
        try {
          commit_records({&records[i], 1});
        } catch (...) {
          error = std::current_exception();
        }
        // Answered after the lock is released, below, in the same order.
        job.done = [done = std::move(job.done), error](std::exception_ptr) { done(error); };
      }
    }
  }
  for (auto& job : batch) job.done(nullptr);
}

}  // namespace vessamo::store
