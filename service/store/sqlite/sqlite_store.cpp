#include "store/sqlite/sqlite_store.hpp"

#include <sqlite3.h>

#include <functional>
#include <iterator>
#include <map>

#include "store/schema.hpp"

namespace vessamo::store {
namespace {

constexpr const char* kOrderColumns =
    "id, out_trade_no, provider, gateway, customer_id, package_code, amount_fen, points, status, "
    "qr_code, pay_url, created_at_ms, expires_at_ms, paid_at_ms, gateway_trade_no";

std::string error_text(sqlite3* db, const char* what) {
  return std::string("sqlite: ") + what + ": " + (db ? sqlite3_errmsg(db) : "no database");
}

}  // namespace

// A prepared statement, kept for the life of the connection and reset after each use.
class SqliteStore::Statement {
 public:
  Statement(sqlite3* db, const char* sql) : db_(db) {
    if (sqlite3_prepare_v3(db, sql, -1, SQLITE_PREPARE_PERSISTENT, &stmt_, nullptr) != SQLITE_OK) {
      throw StoreError(error_text(db, "prepare"));
    }
  }
  ~Statement() { sqlite3_finalize(stmt_); }
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  Statement& bind(int index, const std::string& text) {
    check(sqlite3_bind_text(stmt_, index, text.data(), static_cast<int>(text.size()),
                            SQLITE_TRANSIENT));
    return *this;
  }
  Statement& bind(int index, std::int64_t number) {
    check(sqlite3_bind_int64(stmt_, index, number));
    return *this;
  }
  Statement& bind(int index, const std::optional<std::string>& text) {
    if (text) return bind(index, *text);
    check(sqlite3_bind_null(stmt_, index));
    return *this;
  }
  Statement& bind(int index, const std::optional<std::int64_t>& number) {
    if (number) return bind(index, *number);
    check(sqlite3_bind_null(stmt_, index));
    return *this;
  }

  // True while a row is available.
  bool step() {
    const int rc = sqlite3_step(stmt_);
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) return false;
    const std::string message = error_text(db_, "step");
    reset();
    throw StoreError(message);
  }
  // Runs a statement that returns no rows; answers the number of rows changed.
  std::int64_t run() {
    step();
    reset();
    return sqlite3_changes64(db_);
  }
  void reset() {
    sqlite3_reset(stmt_);
    sqlite3_clear_bindings(stmt_);
  }

  std::string text(int column) const {
    const auto* data = sqlite3_column_text(stmt_, column);
    return data ? std::string(reinterpret_cast<const char*>(data),
                              static_cast<std::size_t>(sqlite3_column_bytes(stmt_, column)))
                : std::string();
  }
  std::optional<std::string> optional_text(int column) const {
    if (sqlite3_column_type(stmt_, column) == SQLITE_NULL) return std::nullopt;
    return text(column);
  }
  std::int64_t integer(int column) const { return sqlite3_column_int64(stmt_, column); }
  std::optional<std::int64_t> optional_integer(int column) const {
    if (sqlite3_column_type(stmt_, column) == SQLITE_NULL) return std::nullopt;
    return integer(column);
  }

 private:
  void check(int rc) {
    if (rc != SQLITE_OK) throw StoreError(error_text(db_, "bind"));
  }
  sqlite3* db_;
  sqlite3_stmt* stmt_ = nullptr;
};

struct SqliteStore::Cache {
  std::map<const char*, std::unique_ptr<Statement>> statements;
};

namespace {

// Resets a statement however the scope is left.
class Use {
 public:
  explicit Use(SqliteStore::Statement& s) : s_(s) {}
  ~Use() { s_.reset(); }
  Use(const Use&) = delete;
  Use& operator=(const Use&) = delete;
  SqliteStore::Statement* operator->() { return &s_; }

 private:
  SqliteStore::Statement& s_;
};

}  // namespace

SqliteStore::SqliteStore(const std::string& path) : cache_(std::make_unique<Cache>()) {
  const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX;
  if (sqlite3_open_v2(path.c_str(), &db_, flags, nullptr) != SQLITE_OK) {
    const std::string message = error_text(db_, "open");
    sqlite3_close(db_);
    db_ = nullptr;
    throw StoreError(message);
  }
  sqlite3_extended_result_codes(db_, 1);
  // Another process holding the file (a backup, a second service) is waited for.
  sqlite3_busy_timeout(db_, 5000);
  // The service is the file's only user while it runs: holding the lock for good spares
  // two file-lock system calls per transaction and keeps a second service off the file.
  exec("PRAGMA locking_mode=EXCLUSIVE");
  exec("PRAGMA journal_mode=WAL");
  exec("PRAGMA synchronous=NORMAL");
  exec("PRAGMA foreign_keys=ON");
  migrate();
  writer_ = std::thread([this] { write_loop(); });
}

SqliteStore::~SqliteStore() {
  {
    std::lock_guard lock(queue_mutex_);
    stopping_ = true;
  }
  queue_ready_.notify_one();
  writer_.join();
  cache_.reset();
  sqlite3_close(db_);
}

void SqliteStore::exec(const char* sql) {
  char* message = nullptr;
  if (sqlite3_exec(db_, sql, nullptr, nullptr, &message) != SQLITE_OK) {
    std::string text = std::string("sqlite: ") + (message ? message : "exec failed");
    sqlite3_free(message);
    throw StoreError(text);
  }
}

SqliteStore::Statement& SqliteStore::statement(const char* sql) {
  auto& slot = cache_->statements[sql];
  if (!slot) slot = std::make_unique<Statement>(db_, sql);
  return *slot;
}

namespace {

// Rolls back unless committed; with `durable`, the commit is synced to disk.
class Transaction {
 public:
  Transaction(std::function<void(const char*)> exec, bool immediate, bool durable)
      : exec_(std::move(exec)), durable_(durable) {
    if (durable_) exec_("PRAGMA synchronous=FULL");
    try {
      exec_(immediate ? "BEGIN IMMEDIATE" : "BEGIN");
    } catch (...) {
      if (durable_) exec_("PRAGMA synchronous=NORMAL");
      throw;
    }
  }
  ~Transaction() {
    if (!done_) {
      try {
        exec_("ROLLBACK");
      } catch (...) {
      }
    }
    if (durable_) {
      try {
        exec_("PRAGMA synchronous=NORMAL");
      } catch (...) {
      }
    }
  }
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;
  void commit() {
    exec_("COMMIT");
    done_ = true;
  }

 private:
  std::function<void(const char*)> exec_;
  bool durable_;
  bool done_ = false;
};

}  // namespace

void SqliteStore::migrate() {
  std::lock_guard lock(mutex_);
  exec("CREATE TABLE IF NOT EXISTS schema_steps (step INTEGER PRIMARY KEY, applied_at_ms INTEGER)");
  const auto total = static_cast<std::int64_t>(std::size(schema::kSteps));
  for (std::int64_t step = 1; step <= total; ++step) {
    Transaction tx([this](const char* sql) { statement(sql).run(); }, true, true);
    bool applied;
    {
      Use q(statement("SELECT 1 FROM schema_steps WHERE step = ?"));
      q->bind(1, step);
      applied = q->step();
    }
    if (!applied) {
      // SQLite's INTEGER PRIMARY KEY is the row id; its INTEGER holds 64 bits.
      exec(schema::render(schema::kSteps[step - 1], {"INTEGER", "INTEGER", "INTEGER"}).c_str());
      Use q(statement("INSERT INTO schema_steps (step, applied_at_ms) VALUES (?, strftime('%s','now') * 1000)"));
      q->bind(1, step).run();
    }
    tx.commit();
  }
}

bool SqliteStore::touch_device(const std::string& device_id, std::int64_t now_ms) {
  // last_seen is kept to the minute: most requests of a device need no write for it.
  const auto seen = device_seen_.find(device_id);
  if (seen != device_seen_.end() && now_ms >= seen->second && now_ms - seen->second < 60000) {
    return false;
  }
  Use q(statement(
      "INSERT INTO devices (device_id, first_seen_ms, last_seen_ms) VALUES (?, ?, ?) "
      "ON CONFLICT (device_id) DO UPDATE SET last_seen_ms = MAX(last_seen_ms, excluded.last_seen_ms)"));
  q->bind(1, device_id).bind(2, now_ms).bind(3, now_ms).run();
  return true;
}

void SqliteStore::remember_device(const std::string& device_id, std::int64_t now_ms) {
  if (device_seen_.size() >= 100000) device_seen_.clear();
  device_seen_[device_id] = now_ms;
}

void SqliteStore::insert_decision(DecisionRecord& d,
                                  std::vector<std::pair<std::string, std::int64_t>>& touched) {
  if (touch_device(d.device_id, d.decided_at_ms)) touched.emplace_back(d.device_id, d.decided_at_ms);
  Use q(statement(
      "INSERT INTO decisions (device_id, work_state, minutes_since_last_break, minutes_since_stand, "
      "snoozes_today, completed_today, reminder_intensity, reminders_paused, interrupt_policy, "
      "recommended_routine_id, tone, next_stand_minutes, decided_at_ms) "
      "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"));
  q->bind(1, d.device_id)
      .bind(2, d.work_state)
      .bind(3, d.minutes_since_last_break)
      .bind(4, d.minutes_since_stand)
      .bind(5, d.snoozes_today)
      .bind(6, d.completed_today)
      .bind(7, d.reminder_intensity)
      .bind(8, std::int64_t{d.reminders_paused ? 1 : 0})
      .bind(9, d.interrupt_policy)
      .bind(10, d.recommended_routine_id)
      .bind(11, d.tone)
      .bind(12, d.next_stand_minutes)
      .bind(13, d.decided_at_ms)
      .run();
  d.id = sqlite3_last_insert_rowid(db_);
}

void SqliteStore::insert_event(EventRecord& e,
                               std::vector<std::pair<std::string, std::int64_t>>& touched) {
  if (touch_device(e.device_id, e.received_at_ms)) touched.emplace_back(e.device_id, e.received_at_ms);
  {
    Use q(statement(
        "INSERT INTO consents (device_id, kind, source, granted_at_ms) VALUES (?, 'event_sync', "
        "'first_event_report', ?) ON CONFLICT (device_id, kind) DO NOTHING"));
    q->bind(1, e.device_id).bind(2, e.received_at_ms).run();
  }
  Use q(statement(
      "INSERT INTO events (device_id, event_type, work_state, routine_id, action_id, "
      "duration_seconds, occurred_at, payload, received_at_ms) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)"));
  q->bind(1, e.device_id)
      .bind(2, e.event_type)
      .bind(3, e.work_state)
      .bind(4, e.routine_id)
      .bind(5, e.action_id)
      .bind(6, e.duration_seconds)
      .bind(7, e.occurred_at)
      .bind(8, e.payload_json)
      .bind(9, e.received_at_ms)
      .run();
  e.id = sqlite3_last_insert_rowid(db_);
}

void SqliteStore::record_decision(DecisionRecord& d) {
  std::lock_guard lock(mutex_);
  std::vector<std::pair<std::string, std::int64_t>> touched;
  Transaction tx([this](const char* sql) { statement(sql).run(); }, false, false);
  insert_decision(d, touched);
  tx.commit();
  for (const auto& [device, at] : touched) remember_device(device, at);
}

void SqliteStore::record_event(EventRecord& e) {
  std::lock_guard lock(mutex_);
  std::vector<std::pair<std::string, std::int64_t>> touched;
  Transaction tx([this](const char* sql) { statement(sql).run(); }, false, false);
  insert_event(e, touched);
  tx.commit();
  for (const auto& [device, at] : touched) remember_device(device, at);
}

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
  const auto insert = [this](Job& job, std::vector<std::pair<std::string, std::int64_t>>& touched) {
    if (auto* d = std::get_if<std::shared_ptr<DecisionRecord>>(&job.record)) {
      insert_decision(**d, touched);
    } else {
      insert_event(*std::get<std::shared_ptr<EventRecord>>(job.record), touched);
    }
  };
  bool committed = false;
  {
    std::lock_guard lock(mutex_);
    std::vector<std::pair<std::string, std::int64_t>> touched;
    try {
      Transaction tx([this](const char* sql) { statement(sql).run(); }, false, false);
      for (auto& job : batch) insert(job, touched);
      tx.commit();
      committed = true;
      for (const auto& [device, at] : touched) remember_device(device, at);
    } catch (const std::exception&) {
      committed = false;
    }
    if (!committed) {
      // One bad record must not fail the others: each alone, in its own transaction.
      for (auto& job : batch) {
        std::vector<std::pair<std::string, std::int64_t>> own;
        std::exception_ptr error;
        try {
          Transaction tx([this](const char* sql) { statement(sql).run(); }, false, false);
          insert(job, own);
          tx.commit();
          for (const auto& [device, at] : own) remember_device(device, at);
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

DeviceData SqliteStore::export_device(const std::string& device_id) {
  std::lock_guard lock(mutex_);
  Transaction tx([this](const char* sql) { statement(sql).run(); }, false, false);
  DeviceData data;
  {
    Use q(statement("SELECT device_id, first_seen_ms, last_seen_ms FROM devices WHERE device_id = ?"));
    q->bind(1, device_id);
    if (q->step()) data.device = DeviceRecord{q->text(0), q->integer(1), q->integer(2)};
  }
  {
    Use q(statement(
        "SELECT id, event_type, work_state, routine_id, action_id, duration_seconds, occurred_at, "
        "payload, received_at_ms FROM events WHERE device_id = ? ORDER BY id"));
    q->bind(1, device_id);
    while (q->step()) {
      EventRecord e;
      e.device_id = device_id;
      e.id = q->integer(0);
      e.event_type = q->text(1);
      e.work_state = q->text(2);
      e.routine_id = q->text(3);
      e.action_id = q->text(4);
      e.duration_seconds = q->integer(5);
      e.occurred_at = q->text(6);
      e.payload_json = q->text(7);
      e.received_at_ms = q->integer(8);
      data.events.push_back(std::move(e));
    }
  }
  {
    Use q(statement(
        "SELECT id, work_state, minutes_since_last_break, minutes_since_stand, snoozes_today, "
        "completed_today, reminder_intensity, reminders_paused, interrupt_policy, "
        "recommended_routine_id, tone, next_stand_minutes, decided_at_ms FROM decisions "
        "WHERE device_id = ? ORDER BY id"));
    q->bind(1, device_id);
    while (q->step()) {
      DecisionRecord d;
      d.device_id = device_id;
      d.id = q->integer(0);
      d.work_state = q->text(1);
      d.minutes_since_last_break = q->integer(2);
      d.minutes_since_stand = q->integer(3);
      d.snoozes_today = q->integer(4);
      d.completed_today = q->integer(5);
      d.reminder_intensity = q->text(6);
      d.reminders_paused = q->integer(7) != 0;
      d.interrupt_policy = q->text(8);
      d.recommended_routine_id = q->optional_text(9);
      d.tone = q->text(10);
      d.next_stand_minutes = q->integer(11);
      d.decided_at_ms = q->integer(12);
      data.decisions.push_back(std::move(d));
    }
  }
  {
    Use q(statement(
        "SELECT kind, source, granted_at_ms FROM consents WHERE device_id = ? ORDER BY kind"));
    q->bind(1, device_id);
    while (q->step()) data.consents.push_back({q->text(0), q->text(1), q->integer(2)});
  }
  tx.commit();
  return data;
}

DeleteCounts SqliteStore::delete_device(const std::string& device_id) {
  std::lock_guard lock(mutex_);
  device_seen_.erase(device_id);
  Transaction tx([this](const char* sql) { statement(sql).run(); }, true, true);
  DeleteCounts counts;
  {
    Use q(statement("DELETE FROM events WHERE device_id = ?"));
    counts.events = q->bind(1, device_id).run();
  }
  {
    Use q(statement("DELETE FROM decisions WHERE device_id = ?"));
    counts.decisions = q->bind(1, device_id).run();
  }
  {
    Use q(statement("DELETE FROM consents WHERE device_id = ?"));
    counts.consents = q->bind(1, device_id).run();
  }
  {
    Use q(statement("DELETE FROM devices WHERE device_id = ?"));
    counts.devices = q->bind(1, device_id).run();
  }
  tx.commit();
  return counts;
}

void SqliteStore::insert_order(const Order& o) {
  std::lock_guard lock(mutex_);
  Transaction tx([this](const char* sql) { statement(sql).run(); }, true, true);
  Use q(statement(
      "INSERT INTO orders (id, out_trade_no, provider, gateway, customer_id, package_code, "
      "amount_fen, points, status, qr_code, pay_url, created_at_ms, expires_at_ms, paid_at_ms, "
      "gateway_trade_no) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"));
  q->bind(1, o.id)
      .bind(2, o.out_trade_no)
      .bind(3, o.provider)
      .bind(4, o.gateway)
      .bind(5, o.customer_id)
      .bind(6, o.package_code)
      .bind(7, o.amount_fen)
      .bind(8, o.points)
      .bind(9, o.status)
      .bind(10, o.qr_code)
      .bind(11, o.pay_url)
      .bind(12, o.created_at_ms)
      .bind(13, o.expires_at_ms)
      .bind(14, o.paid_at_ms)
      .bind(15, o.gateway_trade_no)
      .run();
  tx.commit();
}

void SqliteStore::attach_gateway_result(const std::string& order_id, const std::string& qr_code,
                                        const std::string& pay_url) {
  std::lock_guard lock(mutex_);
  Transaction tx([this](const char* sql) { statement(sql).run(); }, true, true);
  Use q(statement("UPDATE orders SET qr_code = ?, pay_url = ? WHERE id = ?"));
  q->bind(1, qr_code).bind(2, pay_url).bind(3, order_id).run();
  tx.commit();
}

bool SqliteStore::close_order(const std::string& order_id) {
  std::lock_guard lock(mutex_);
  Transaction tx([this](const char* sql) { statement(sql).run(); }, true, true);
  Use q(statement("UPDATE orders SET status = 'closed' WHERE id = ? AND status = 'pending'"));
  const bool changed = q->bind(1, order_id).run() > 0;
  tx.commit();
  return changed;
}

bool SqliteStore::expire_if_due(const std::string& order_id, std::int64_t now_ms) {
  std::lock_guard lock(mutex_);
  Transaction tx([this](const char* sql) { statement(sql).run(); }, true, true);
  Use q(statement(
      "UPDATE orders SET status = 'expired' WHERE id = ? AND status = 'pending' "
      "AND expires_at_ms <= ?"));
  const bool changed = q->bind(1, order_id).bind(2, now_ms).run() > 0;
  tx.commit();
  return changed;
}

namespace {
Order order_from(SqliteStore::Statement& q);
}  // namespace

std::optional<Order> SqliteStore::order_where(const char* sql, const std::string& key) {
  Use q(statement(sql));
  q->bind(1, key);
  if (!q->step()) return std::nullopt;
  return order_from(*q.operator->());
}

namespace {
Order order_from(SqliteStore::Statement& q_) {
  auto* q = &q_;
  Order o;
  o.id = q->text(0);
  o.out_trade_no = q->text(1);
  o.provider = q->text(2);
  o.gateway = q->text(3);
  o.customer_id = q->text(4);
  o.package_code = q->optional_text(5);
  o.amount_fen = q->integer(6);
  o.points = q->integer(7);
  o.status = q->text(8);
  o.qr_code = q->text(9);
  o.pay_url = q->text(10);
  o.created_at_ms = q->integer(11);
  o.expires_at_ms = q->integer(12);
  o.paid_at_ms = q->optional_integer(13);
  o.gateway_trade_no = q->optional_text(14);
  return o;
}
}  // namespace

namespace {
const std::string kOrderById = std::string("SELECT ") + kOrderColumns + " FROM orders WHERE id = ?";
const std::string kOrderByTradeNo =
    std::string("SELECT ") + kOrderColumns + " FROM orders WHERE out_trade_no = ?";
const std::string kOrdersOfCustomer =
    std::string("SELECT ") + kOrderColumns + " FROM orders WHERE customer_id = ? ORDER BY created_at_ms, id";
}  // namespace

std::vector<Order> SqliteStore::orders_of(const std::string& customer_id) {
  std::lock_guard lock(mutex_);
  Use q(statement(kOrdersOfCustomer.c_str()));
  q->bind(1, customer_id);
  std::vector<Order> orders;
  while (q->step()) orders.push_back(order_from(*q.operator->()));
  return orders;
}

std::optional<Order> SqliteStore::order_by_id(const std::string& order_id) {
  std::lock_guard lock(mutex_);
  return order_where(kOrderById.c_str(), order_id);
}

std::optional<Order> SqliteStore::order_by_out_trade_no(const std::string& out_trade_no) {
  std::lock_guard lock(mutex_);
  return order_where(kOrderByTradeNo.c_str(), out_trade_no);
}

CreditResult SqliteStore::credit_paid_order(const PaidNotice& notice) {
  std::lock_guard lock(mutex_);
  Transaction tx([this](const char* sql) { statement(sql).run(); }, true, true);
  CreditResult result;
  result.order = order_where(kOrderByTradeNo.c_str(), notice.out_trade_no);
  if (!result.order) {
    result.outcome = CreditOutcome::unknown_order;
  } else if (result.order->gateway != notice.gateway) {
    result.outcome = CreditOutcome::gateway_mismatch;
  } else if (result.order->amount_fen != notice.amount_fen) {
    result.outcome = CreditOutcome::amount_mismatch;
  } else {
    Use update(statement(
        "UPDATE orders SET status = 'paid', paid_at_ms = ?, gateway_trade_no = ? "
        "WHERE id = ? AND status <> 'paid'"));
    const bool moved = update->bind(1, notice.received_at_ms)
                           .bind(2, notice.gateway_trade_no)
                           .bind(3, result.order->id)
                           .run() > 0;
    if (moved) {
      Use entry(statement(
          "INSERT INTO ledger (customer_id, entry_key, points, order_id, created_at_ms) "
          "VALUES (?, ?, ?, ?, ?)"));
      entry->bind(1, result.order->customer_id)
          .bind(2, "order:" + result.order->id)
          .bind(3, result.order->points)
          .bind(4, result.order->id)
          .bind(5, notice.received_at_ms)
          .run();
      mark_credited(result, notice);
    } else {
      result.outcome = CreditOutcome::already_paid;
    }
  }
  Use log(statement(
      "INSERT INTO payment_callbacks (gateway, out_trade_no, received_at_ms, verified, outcome, "
      "body_sha256) VALUES (?, ?, ?, 1, ?, ?)"));
  log->bind(1, notice.gateway)
      .bind(2, notice.out_trade_no)
      .bind(3, notice.received_at_ms)
      .bind(4, std::string(credit_outcome_name(result.outcome)))
      .bind(5, notice.body_sha256)
      .run();
  tx.commit();
  return result;
}

void SqliteStore::log_callback(const CallbackLog& log) {
  std::lock_guard lock(mutex_);
  Transaction tx([this](const char* sql) { statement(sql).run(); }, true, true);
  Use q(statement(
      "INSERT INTO payment_callbacks (gateway, out_trade_no, received_at_ms, verified, outcome, "
      "body_sha256) VALUES (?, ?, ?, ?, ?, ?)"));
  q->bind(1, log.gateway)
      .bind(2, log.out_trade_no)
      .bind(3, log.received_at_ms)
      .bind(4, std::int64_t{log.verified ? 1 : 0})
      .bind(5, log.outcome)
      .bind(6, log.body_sha256)
      .run();
  tx.commit();
}

std::vector<CallbackLog> SqliteStore::callbacks_for(const std::string& out_trade_no) {
  std::lock_guard lock(mutex_);
  Use q(statement(
      "SELECT gateway, out_trade_no, received_at_ms, verified, outcome, body_sha256 "
      "FROM payment_callbacks WHERE out_trade_no = ? ORDER BY id"));
  q->bind(1, out_trade_no);
  std::vector<CallbackLog> logs;
  while (q->step()) {
    logs.push_back({q->text(0), q->text(1), q->integer(2), q->integer(3) != 0, q->text(4),
                    q->text(5)});
  }
  return logs;
}

std::int64_t SqliteStore::balance(const std::string& customer_id) {
  std::lock_guard lock(mutex_);
  Use q(statement("SELECT COALESCE(SUM(points), 0) FROM ledger WHERE customer_id = ?"));
  q->bind(1, customer_id);
  return q->step() ? q->integer(0) : 0;
}

std::vector<LedgerEntry> SqliteStore::ledger_entries(const std::string& customer_id) {
  std::lock_guard lock(mutex_);
  Use q(statement(
      "SELECT customer_id, entry_key, points, order_id, created_at_ms FROM ledger "
      "WHERE customer_id = ? ORDER BY id"));
  q->bind(1, customer_id);
  std::vector<LedgerEntry> entries;
  while (q->step()) {
    entries.push_back({q->text(0), q->text(1), q->integer(2), q->text(3), q->integer(4)});
  }
  return entries;
}

}  // namespace vessamo::store
