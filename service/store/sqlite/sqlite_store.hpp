#pragma once

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <variant>
#include <vector>

#include "store/sql_store.hpp"

namespace vessamo::store {

class SqliteConnection;

// The embedded default: one SQLite file in WAL mode. One connection serves every call
// under a mutex, so writers queue in memory
// instead of in SQLite's sleeping busy handler. Decisions and events sent through the
// *_then calls from a thread that called commit_here() (the service's event loop, when it
// runs one) are committed on that thread: one transaction for all that one pass of its
// loop read, answered after the commit, with no hand-over to another thread and back.
// Should long work hold the connection at that moment (a deletion batch, a durable order),
// the pass goes to the writer thread instead, so that the loop does not wait for it. From
// other threads they are committed by that writer thread in batches: one transaction for
// all that arrived while the previous one committed; under steady load the writer first
// waits a moment for as many as its last batch held. Health records are committed with
// synchronous=NORMAL (they survive a crash of the service); orders and the ledger with
// synchronous=FULL (they also survive power loss). A long read (an export) gets a
// read-only connection of its own, whose snapshot holds nobody up. The log is copied into
// the database file by a checkpointer thread on a connection of its own, so that commits
// do not wait for that copy; the writer only finishes what is left of it, a few pages.
class SqliteStore final : public SqlStore {
 public:
  // `path` is a file name, or ":memory:" for a private in-memory database.
  explicit SqliteStore(const std::string& path);
  ~SqliteStore() override;
  SqliteStore(const SqliteStore&) = delete;
  SqliteStore& operator=(const SqliteStore&) = delete;

  std::string engine() const override { return "sqlite"; }

  void record_decision(DecisionRecord& decision) override;
  void record_event(EventRecord& event) override;
  // Committed with the calling thread's pass if it commits its own records, else queued
  // for the writer thread, which commits all waiting records in one transaction.
  void record_decision_then(std::shared_ptr<DecisionRecord> decision, Done done) override;
  void record_event_then(std::shared_ptr<EventRecord> event, Done done) override;
  void commit_here(Defer defer) override;
  void stop_committing_here() override;

 protected:
  void lend(const std::function<void(SqlConnection&)>& use) override;
  void lend_reader(const std::function<void(SqlConnection&)>& use) override;
  // A device that reports again after its deletion gets a new device record.
  void forget_device(const std::string& device_id) override;

 private:
  using Record = std::variant<DecisionRecord*, EventRecord*>;
  struct Job {
    std::variant<std::shared_ptr<DecisionRecord>, std::shared_ptr<EventRecord>> record;
    Done done;
  };
  // What a batch wrote of devices: whose record and when they were seen, whose sync
  // consent.
  struct Touched {
    std::vector<std::pair<std::string, std::int64_t>> seen;
    std::vector<std::string> consented;
  };

  // Inserts inside an open transaction; the device ids written go to `touched`.
  void insert(const Record& record, Touched& touched);
  // Writes the device record unless it was written less than a minute ago.
  void touch_device_if_due(const std::string& device_id, std::int64_t now_ms, Touched& touched);
  // `records` in one write transaction; the devices are remembered once it has committed.
  void commit_records(std::span<const Record> records);
  void remember_devices(const Touched& touched);

  // After each commit of the writing connection, with the log's size in pages.
  void log_committed(int pages);
  void checkpoint_loop();

  // What one thread that commits its own records gathered during its loop's pass.
  struct LocalWrites;

  // To the calling thread's pass when it commits its own records, else to the writer.
  void submit(Job job);
  void enqueue(Job job);
  void write_loop();
  // Commits and answers `batch`.
  void write_batch(std::vector<Job>& batch);
  // Commits `batch` under `mutex_`: one transaction, or, if that fails, each record alone.
  // Each job's `done` then carries its own outcome; called after the lock is released.
  void commit_batch(std::vector<Job>& batch);
  // The end of a pass on the thread `local` belongs to.
  void flush_local(LocalWrites& local);
  // Detaches `local` from the store and commits and answers what it still holds.
  void commit_left(LocalWrites& local);

  const std::string path_;
  std::mutex mutex_;
  std::unique_ptr<SqliteConnection> connection_;
  std::unordered_map<std::string, std::int64_t> device_seen_;
  // Devices whose sync consent is stored: only a deletion of the device removes it.
  std::unordered_set<std::string> consented_;

  std::mutex queue_mutex_;
  std::condition_variable queue_ready_;
  std::deque<Job> queue_;
  bool stopping_ = false;
  // While the writer waits for a batch to gather: the queue's length that wakes it.
  std::size_t gather_until_ = 0;
  std::thread writer_;

  // The threads committing their own records (for what is left when the store goes), and
  // this thread's, if it is one.
  std::mutex locals_mutex_;
  std::vector<std::shared_ptr<LocalWrites>> locals_;
  static std::shared_ptr<LocalWrites>& here();

  std::unique_ptr<SqliteConnection> checkpointer_connection_;
  std::mutex checkpoint_mutex_;
  std::condition_variable checkpoint_due_;
  int log_pages_ = 0;          // the log's size at the last commit
  int copied_at_pages_ = 0;    // its size when the checkpointer last started copying
  bool finish_checkpoint_ = false;  // the checkpointer copied most of it: the writer ends it
  bool checkpointer_stopping_ = false;
  std::thread checkpointer_;
};

}  // namespace vessamo::store
