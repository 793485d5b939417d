#pragma once

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <variant>

#include "store/store.hpp"

struct sqlite3;

namespace vessamo::store {

// The embedded default: one SQLite file in WAL mode, held exclusively by the running
// service. One connection serves every call under a mutex, so writers queue in memory
// instead of in SQLite's sleeping busy handler. Decisions and events sent through the
// *_then calls are committed by a writer thread in batches: one transaction for all that
// arrived while the previous one committed. Health records are committed with
// synchronous=NORMAL (they survive a crash of the service); orders and the ledger with
// synchronous=FULL (they also survive power loss).
class SqliteStore final : public Store {
 public:
  // `path` is a file name, or ":memory:" for a private in-memory database.
  explicit SqliteStore(const std::string& path);
  ~SqliteStore() override;
  SqliteStore(const SqliteStore&) = delete;
  SqliteStore& operator=(const SqliteStore&) = delete;

  std::string engine() const override { return "sqlite"; }

  void record_decision(DecisionRecord& decision) override;
  void record_event(EventRecord& event) override;
  // Queued for the writer thread, which commits all waiting records in one transaction.
  void record_decision_then(std::shared_ptr<DecisionRecord> decision, Done done) override;
  void record_event_then(std::shared_ptr<EventRecord> event, Done done) override;
  DeviceData export_device(const std::string& device_id) override;
  DeleteCounts delete_device(const std::string& device_id) override;
  void insert_order(const Order& order) override;
  void attach_gateway_result(const std::string& order_id, const std::string& qr_code,
                             const std::string& pay_url) override;
  bool close_order(const std::string& order_id) override;
  bool expire_if_due(const std::string& order_id, std::int64_t now_ms) override;
  std::optional<Order> order_by_id(const std::string& order_id) override;
  std::optional<Order> order_by_out_trade_no(const std::string& out_trade_no) override;
  std::vector<Order> orders_of(const std::string& customer_id) override;
  CreditResult credit_paid_order(const PaidNotice& notice) override;
  void log_callback(const CallbackLog& log) override;
  std::vector<CallbackLog> callbacks_for(const std::string& out_trade_no) override;
  std::int64_t balance(const std::string& customer_id) override;
  std::vector<LedgerEntry> ledger_entries(const std::string& customer_id) override;

  class Statement;

 private:
  Statement& statement(const char* sql);
  void exec(const char* sql);
  void migrate();
  // False when the device record was written less than a minute ago.
  bool touch_device(const std::string& device_id, std::int64_t now_ms);
  void remember_device(const std::string& device_id, std::int64_t now_ms);
  // Inserts inside an open transaction; the device ids written go to `touched`.
  void insert_decision(DecisionRecord& decision, std::vector<std::pair<std::string, std::int64_t>>& touched);
  void insert_event(EventRecord& event, std::vector<std::pair<std::string, std::int64_t>>& touched);

  struct Job {
    std::variant<std::shared_ptr<DecisionRecord>, std::shared_ptr<EventRecord>> record;
    Done done;
  };
  void enqueue(Job job);
  void write_loop();
  void write_batch(std::vector<Job>& batch);
  std::optional<Order> order_where(const char* sql, const std::string& key);

  std::mutex mutex_;
  sqlite3* db_ = nullptr;
  struct Cache;
  std::unique_ptr<Cache> cache_;
  std::unordered_map<std::string, std::int64_t> device_seen_;

  std::mutex queue_mutex_;
  std::condition_variable queue_ready_;
  std::deque<Job> queue_;
  bool stopping_ = false;
  std::thread writer_;
};

}  // namespace vessamo::store
