#include "store/postgres/postgres_store.hpp"

#include <libpq-fe.h>

#include <charconv>
#include <iterator>
#include <map>

#include "store/schema.hpp"

namespace vessamo::store {
namespace {

using Param = std::optional<std::string>;
using Params = std::vector<Param>;

Param p(const std::string& text) { return text; }
Param p(std::int64_t number) { return std::to_string(number); }
Param p(bool flag) { return std::string(flag ? "true" : "false"); }
Param p(const std::optional<std::string>& text) { return text; }
Param p(const std::optional<std::int64_t>& number) {
  return number ? Param(std::to_string(*number)) : std::nullopt;
}

struct ResultFree {
  void operator()(PGresult* r) const { PQclear(r); }
};
using Result = std::unique_ptr<PGresult, ResultFree>;

std::int64_t to_int(const char* text) {
  std::int64_t value = 0;
  std::from_chars(text, text + std::char_traits<char>::length(text), value);
  return value;
}

constexpr const char* kOrderColumns =
    "id, out_trade_no, provider, gateway, customer_id, package_code, amount_fen, points, status, "
    "qr_code, pay_url, created_at_ms, expires_at_ms, paid_at_ms, gateway_trade_no";

}  // namespace

// One server connection with the statements prepared on it so far.
class PostgresStore::Connection {
 public:
  explicit Connection(const std::string& url) : conn_(PQconnectdb(url.c_str())) {
    if (PQstatus(conn_) != CONNECTION_OK) {
      // libpq's message names the host and the reason, never the password.
      std::string message = std::string("postgresql: cannot connect: ") + PQerrorMessage(conn_);
      PQfinish(conn_);
      throw StoreError(message);
    }
    // Notices ("relation already exists, skipping") are not the operator's concern.
    PQsetNoticeProcessor(conn_, [](void*, const char*) {}, nullptr);
  }
  ~Connection() { PQfinish(conn_); }
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  // A broken connection is reset before use; its prepared statements went with it.
  void ensure_open() {
    if (PQstatus(conn_) == CONNECTION_OK) return;
    PQreset(conn_);
    prepared_.clear();
    if (PQstatus(conn_) != CONNECTION_OK) {
      throw StoreError(std::string("postgresql: connection lost: ") + PQerrorMessage(conn_));
    }
  }

  void exec_plain(const char* sql) {
    Result result(PQexec(conn_, sql));
    const auto status = PQresultStatus(result.get());
    if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) {
      throw StoreError(std::string("postgresql: ") + PQresultErrorMessage(result.get()));
    }
  }

  // Runs `sql` as a prepared statement with its parameters sent apart from the text.
  Result run(const char* sql, const Params& params) {
    auto found = prepared_.find(sql);
    if (found == prepared_.end()) {
      const std::string name = "s" + std::to_string(prepared_.size() + 1);
      Result prepared(PQprepare(conn_, name.c_str(), sql, 0, nullptr));
      if (PQresultStatus(prepared.get()) != PGRES_COMMAND_OK) {
        throw StoreError(std::string("postgresql: prepare: ") +
                         PQresultErrorMessage(prepared.get()));
      }
      found = prepared_.emplace(sql, name).first;
    }
    std::vector<const char*> values;
    values.reserve(params.size());
    for (const auto& param : params) values.push_back(param ? param->c_str() : nullptr);
    Result result(PQexecPrepared(conn_, found->second.c_str(), static_cast<int>(values.size()),
                                 values.data(), nullptr, nullptr, 0));
    const auto status = PQresultStatus(result.get());
    if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) {
      throw StoreError(std::string("postgresql: ") + PQresultErrorMessage(result.get()));
    }
    return result;
  }

 private:
  PGconn* conn_;
  std::map<const char*, std::string> prepared_;
};

// A borrowed connection, handed back to the pool when the scope ends.
class PostgresStore::Lease {
 public:
  Lease(PostgresStore& store, std::unique_ptr<Connection> connection)
      : store_(store), connection_(std::move(connection)) {}
  ~Lease() {
    if (connection_) store_.give_back(std::move(connection_));
  }
  Lease(Lease&& other) noexcept : store_(other.store_), connection_(std::move(other.connection_)) {}
  Lease(const Lease&) = delete;
  Lease& operator=(const Lease&) = delete;
  Lease& operator=(Lease&&) = delete;
  Connection* operator->() { return connection_.get(); }

 private:
  PostgresStore& store_;
  std::unique_ptr<Connection> connection_;
};

namespace {

// Rolls back unless committed.
class Transaction {
 public:
  Transaction(PostgresStore::Connection& c, const char* begin = "BEGIN") : c_(c) {
    c_.exec_plain(begin);
  }
  ~Transaction() {
    if (!done_) {
      try {
        c_.exec_plain("ROLLBACK");
      } catch (...) {
      }
    }
  }
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;
  void commit() {
    c_.exec_plain("COMMIT");
    done_ = true;
  }

 private:
  PostgresStore::Connection& c_;
  bool done_ = false;
};

std::int64_t changed(const Result& r) { return to_int(PQcmdTuples(r.get())); }

std::string text(const Result& r, int row, int column) {
  return std::string(PQgetvalue(r.get(), row, column),
                     static_cast<std::size_t>(PQgetlength(r.get(), row, column)));
}
std::optional<std::string> optional_text(const Result& r, int row, int column) {
  if (PQgetisnull(r.get(), row, column)) return std::nullopt;
  return text(r, row, column);
}
std::int64_t integer(const Result& r, int row, int column) {
  return to_int(PQgetvalue(r.get(), row, column));
}
std::optional<std::int64_t> optional_integer(const Result& r, int row, int column) {
  if (PQgetisnull(r.get(), row, column)) return std::nullopt;
  return integer(r, row, column);
}
bool boolean(const Result& r, int row, int column) {
  return PQgetvalue(r.get(), row, column)[0] == 't';
}

Order order_from(const Result& r, int row) {
  Order o;
  o.id = text(r, row, 0);
  o.out_trade_no = text(r, row, 1);
  o.provider = text(r, row, 2);
  o.gateway = text(r, row, 3);
  o.customer_id = text(r, row, 4);
  o.package_code = optional_text(r, row, 5);
  o.amount_fen = integer(r, row, 6);
  o.points = integer(r, row, 7);
  o.status = text(r, row, 8);
  o.qr_code = text(r, row, 9);
  o.pay_url = text(r, row, 10);
  o.created_at_ms = integer(r, row, 11);
  o.expires_at_ms = integer(r, row, 12);
  o.paid_at_ms = optional_integer(r, row, 13);
  o.gateway_trade_no = optional_text(r, row, 14);
  return o;
}

const std::string kOrderById = std::string("SELECT ") + kOrderColumns + " FROM orders WHERE id = $1";
const std::string kOrderByTradeNo =
    std::string("SELECT ") + kOrderColumns + " FROM orders WHERE out_trade_no = $1";
const std::string kOrdersOfCustomer = std::string("SELECT ") + kOrderColumns +
                                      " FROM orders WHERE customer_id = $1 ORDER BY created_at_ms, id";
const std::string kOrderByTradeNoLocked = kOrderByTradeNo + " FOR UPDATE";

constexpr const char* kTouchDevice =
    "INSERT INTO devices (device_id, first_seen_ms, last_seen_ms) VALUES ($1, $2, $2) "
    "ON CONFLICT (device_id) DO UPDATE SET last_seen_ms = "
    "GREATEST(devices.last_seen_ms, excluded.last_seen_ms)";

}  // namespace

PostgresStore::PostgresStore(const std::string& url, unsigned pool_size) : url_(url) {
  for (unsigned i = 0; i < std::max(1u, pool_size); ++i) {
    idle_.push_back(std::make_unique<Connection>(url_));
  }
  migrate();
}

PostgresStore::~PostgresStore() = default;

PostgresStore::Lease PostgresStore::borrow() {
  std::unique_lock lock(mutex_);
  available_.wait(lock, [this] { return !idle_.empty(); });
  auto connection = std::move(idle_.back());
  idle_.pop_back();
  lock.unlock();
  Lease lease(*this, std::move(connection));
  lease->ensure_open();
  return lease;
}

void PostgresStore::give_back(std::unique_ptr<Connection> connection) {
  {
    std::lock_guard lock(mutex_);
    idle_.push_back(std::move(connection));
  }
  available_.notify_one();
}

void PostgresStore::migrate() {
  auto c = borrow();
  Transaction tx(*c.operator->());
  // One migrating process at a time; the others wait here and then find the steps applied.
  c->exec_plain("SELECT pg_advisory_xact_lock(7360253)");
  c->exec_plain(
      "CREATE TABLE IF NOT EXISTS schema_steps (step BIGINT PRIMARY KEY, applied_at_ms BIGINT)");
  const auto total = static_cast<std::int64_t>(std::size(schema::kSteps));
  for (std::int64_t step = 1; step <= total; ++step) {
    const auto found = c->run("SELECT 1 FROM schema_steps WHERE step = $1", {p(step)});
    if (PQntuples(found.get()) > 0) continue;
    c->exec_plain(
        schema::render(schema::kSteps[step - 1], {"BIGSERIAL", "BIGINT", "BOOLEAN"}).c_str());
    c->run(
        "INSERT INTO schema_steps (step, applied_at_ms) "
        "VALUES ($1, (extract(epoch from now()) * 1000)::bigint)",
        {p(step)});
  }
  tx.commit();
}

void PostgresStore::record_decision(DecisionRecord& d) {
  auto c = borrow();
  Transaction tx(*c.operator->());
  c->run(kTouchDevice, {p(d.device_id), p(d.decided_at_ms)});
  const auto r = c->run(
      "INSERT INTO decisions (device_id, work_state, minutes_since_last_break, "
      "minutes_since_stand, snoozes_today, completed_today, reminder_intensity, reminders_paused, "
      "interrupt_policy, recommended_routine_id, tone, next_stand_minutes, decided_at_ms) "
      "VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9, $10, $11, $12, $13) RETURNING id",
      {p(d.device_id), p(d.work_state), p(d.minutes_since_last_break), p(d.minutes_since_stand),
       p(d.snoozes_today), p(d.completed_today), p(d.reminder_intensity), p(d.reminders_paused),
       p(d.interrupt_policy), p(d.recommended_routine_id), p(d.tone), p(d.next_stand_minutes),
       p(d.decided_at_ms)});
  d.id = integer(r, 0, 0);
  tx.commit();
}

void PostgresStore::record_event(EventRecord& e) {
  auto c = borrow();
  Transaction tx(*c.operator->());
  c->run(kTouchDevice, {p(e.device_id), p(e.received_at_ms)});
  c->run(
      "INSERT INTO consents (device_id, kind, source, granted_at_ms) "
      "VALUES ($1, 'event_sync', 'first_event_report', $2) ON CONFLICT (device_id, kind) DO NOTHING",
      {p(e.device_id), p(e.received_at_ms)});
  const auto r = c->run(
      "INSERT INTO events (device_id, event_type, work_state, routine_id, action_id, "
      "duration_seconds, occurred_at, payload, received_at_ms) "
      "VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9) RETURNING id",
      {p(e.device_id), p(e.event_type), p(e.work_state), p(e.routine_id), p(e.action_id),
       p(e.duration_seconds), p(e.occurred_at), p(e.payload_json), p(e.received_at_ms)});
  e.id = integer(r, 0, 0);
  tx.commit();
}

DeviceData PostgresStore::export_device(const std::string& device_id) {
  auto c = borrow();
  // One snapshot for all four categories.
  Transaction tx(*c.operator->(), "BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY");
  DeviceData data;
  {
    const auto r = c->run(
        "SELECT device_id, first_seen_ms, last_seen_ms FROM devices WHERE device_id = $1",
        {p(device_id)});
    if (PQntuples(r.get()) > 0) {
      data.device = DeviceRecord{text(r, 0, 0), integer(r, 0, 1), integer(r, 0, 2)};
    }
  }
  {
    const auto r = c->run(
        "SELECT id, event_type, work_state, routine_id, action_id, duration_seconds, occurred_at, "
        "payload, received_at_ms FROM events WHERE device_id = $1 ORDER BY id",
        {p(device_id)});
    for (int row = 0; row < PQntuples(r.get()); ++row) {
      EventRecord e;
      e.device_id = device_id;
      e.id = integer(r, row, 0);
      e.event_type = text(r, row, 1);
      e.work_state = text(r, row, 2);
      e.routine_id = text(r, row, 3);
      e.action_id = text(r, row, 4);
      e.duration_seconds = integer(r, row, 5);
      e.occurred_at = text(r, row, 6);
      e.payload_json = text(r, row, 7);
      e.received_at_ms = integer(r, row, 8);
      data.events.push_back(std::move(e));
    }
  }
  {
    const auto r = c->run(
        "SELECT id, work_state, minutes_since_last_break, minutes_since_stand, snoozes_today, "
        "completed_today, reminder_intensity, reminders_paused, interrupt_policy, "
        "recommended_routine_id, tone, next_stand_minutes, decided_at_ms FROM decisions "
        "WHERE device_id = $1 ORDER BY id",
        {p(device_id)});
    for (int row = 0; row < PQntuples(r.get()); ++row) {
      DecisionRecord d;
      d.device_id = device_id;
      d.id = integer(r, row, 0);
      d.work_state = text(r, row, 1);
      d.minutes_since_last_break = integer(r, row, 2);
      d.minutes_since_stand = integer(r, row, 3);
      d.snoozes_today = integer(r, row, 4);
      d.completed_today = integer(r, row, 5);
      d.reminder_intensity = text(r, row, 6);
      d.reminders_paused = boolean(r, row, 7);
      d.interrupt_policy = text(r, row, 8);
      d.recommended_routine_id = optional_text(r, row, 9);
      d.tone = text(r, row, 10);
      d.next_stand_minutes = integer(r, row, 11);
      d.decided_at_ms = integer(r, row, 12);
      data.decisions.push_back(std::move(d));
    }
  }
  {
    const auto r = c->run(
        "SELECT kind, source, granted_at_ms FROM consents WHERE device_id = $1 ORDER BY kind",
        {p(device_id)});
    for (int row = 0; row < PQntuples(r.get()); ++row) {
      data.consents.push_back({text(r, row, 0), text(r, row, 1), integer(r, row, 2)});
    }
  }
  tx.commit();
  return data;
}

DeleteCounts PostgresStore::delete_device(const std::string& device_id) {
  auto c = borrow();
  Transaction tx(*c.operator->());
  DeleteCounts counts;
  counts.events = changed(c->run("DELETE FROM events WHERE device_id = $1", {p(device_id)}));
  counts.decisions = changed(c->run("DELETE FROM decisions WHERE device_id = $1", {p(device_id)}));
  counts.consents = changed(c->run("DELETE FROM consents WHERE device_id = $1", {p(device_id)}));
  counts.devices = changed(c->run("DELETE FROM devices WHERE device_id = $1", {p(device_id)}));
  tx.commit();
  return counts;
}

void PostgresStore::insert_order(const Order& o) {
  auto c = borrow();
  c->run(
      "INSERT INTO orders (id, out_trade_no, provider, gateway, customer_id, package_code, "
      "amount_fen, points, status, qr_code, pay_url, created_at_ms, expires_at_ms, paid_at_ms, "
      "gateway_trade_no) VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9, $10, $11, $12, $13, $14, $15)",
      {p(o.id), p(o.out_trade_no), p(o.provider), p(o.gateway), p(o.customer_id),
       p(o.package_code), p(o.amount_fen), p(o.points), p(o.status), p(o.qr_code), p(o.pay_url),
       p(o.created_at_ms), p(o.expires_at_ms), p(o.paid_at_ms), p(o.gateway_trade_no)});
}

void PostgresStore::attach_gateway_result(const std::string& order_id, const std::string& qr_code,
                                          const std::string& pay_url) {
  auto c = borrow();
  c->run("UPDATE orders SET qr_code = $1, pay_url = $2 WHERE id = $3",
         {p(qr_code), p(pay_url), p(order_id)});
}

bool PostgresStore::close_order(const std::string& order_id) {
  auto c = borrow();
  return changed(c->run("UPDATE orders SET status = 'closed' WHERE id = $1 AND status = 'pending'",
                        {p(order_id)})) > 0;
}

bool PostgresStore::expire_if_due(const std::string& order_id, std::int64_t now_ms) {
  auto c = borrow();
  return changed(c->run(
             "UPDATE orders SET status = 'expired' WHERE id = $1 AND status = 'pending' "
             "AND expires_at_ms <= $2",
             {p(order_id), p(now_ms)})) > 0;
}

std::optional<Order> PostgresStore::order_by_id(const std::string& order_id) {
  auto c = borrow();
  const auto r = c->run(kOrderById.c_str(), {p(order_id)});
  if (PQntuples(r.get()) == 0) return std::nullopt;
  return order_from(r, 0);
}

std::optional<Order> PostgresStore::order_by_out_trade_no(const std::string& out_trade_no) {
  auto c = borrow();
  const auto r = c->run(kOrderByTradeNo.c_str(), {p(out_trade_no)});
  if (PQntuples(r.get()) == 0) return std::nullopt;
  return order_from(r, 0);
}

std::vector<Order> PostgresStore::orders_of(const std::string& customer_id) {
  auto c = borrow();
  const auto r = c->run(kOrdersOfCustomer.c_str(), {p(customer_id)});
  std::vector<Order> orders;
  for (int row = 0; row < PQntuples(r.get()); ++row) orders.push_back(order_from(r, row));
  return orders;
}

CreditResult PostgresStore::credit_paid_order(const PaidNotice& notice) {
  auto c = borrow();
  Transaction tx(*c.operator->());
  CreditResult result;
  {
    // The row lock makes concurrent repeats of one callback wait for each other.
    const auto r = c->run(kOrderByTradeNoLocked.c_str(), {p(notice.out_trade_no)});
    if (PQntuples(r.get()) > 0) result.order = order_from(r, 0);
  }
  if (!result.order) {
    result.outcome = CreditOutcome::unknown_order;
  } else if (result.order->gateway != notice.gateway) {
    result.outcome = CreditOutcome::gateway_mismatch;
  } else if (result.order->amount_fen != notice.amount_fen) {
    result.outcome = CreditOutcome::amount_mismatch;
  } else {
    const bool moved =
        changed(c->run("UPDATE orders SET status = 'paid', paid_at_ms = $1, gateway_trade_no = $2 "
                       "WHERE id = $3 AND status <> 'paid'",
                       {p(notice.received_at_ms), p(notice.gateway_trade_no),
                        p(result.order->id)})) > 0;
    if (moved) {
      c->run(
          "INSERT INTO ledger (customer_id, entry_key, points, order_id, created_at_ms) "
          "VALUES ($1, $2, $3, $4, $5)",
          {p(result.order->customer_id), p("order:" + result.order->id), p(result.order->points),
           p(result.order->id), p(notice.received_at_ms)});
      mark_credited(result, notice);
    } else {
      result.outcome = CreditOutcome::already_paid;
    }
  }
  c->run(
      "INSERT INTO payment_callbacks (gateway, out_trade_no, received_at_ms, verified, outcome, "
      "body_sha256) VALUES ($1, $2, $3, true, $4, $5)",
      {p(notice.gateway), p(notice.out_trade_no), p(notice.received_at_ms),
       p(std::string(credit_outcome_name(result.outcome))), p(notice.body_sha256)});
  tx.commit();
  return result;
}

void PostgresStore::log_callback(const CallbackLog& log) {
  auto c = borrow();
  c->run(
      "INSERT INTO payment_callbacks (gateway, out_trade_no, received_at_ms, verified, outcome, "
      "body_sha256) VALUES ($1, $2, $3, $4, $5, $6)",
      {p(log.gateway), p(log.out_trade_no), p(log.received_at_ms), p(log.verified), p(log.outcome),
       p(log.body_sha256)});
}

std::vector<CallbackLog> PostgresStore::callbacks_for(const std::string& out_trade_no) {
  auto c = borrow();
  const auto r = c->run(
      "SELECT gateway, out_trade_no, received_at_ms, verified, outcome, body_sha256 "
      "FROM payment_callbacks WHERE out_trade_no = $1 ORDER BY id",
      {p(out_trade_no)});
  std::vector<CallbackLog> logs;
  for (int row = 0; row < PQntuples(r.get()); ++row) {
    logs.push_back({text(r, row, 0), text(r, row, 1), integer(r, row, 2), boolean(r, row, 3),
                    text(r, row, 4), text(r, row, 5)});
  }
  return logs;
}

std::int64_t PostgresStore::balance(const std::string& customer_id) {
  auto c = borrow();
  const auto r = c->run("SELECT COALESCE(SUM(points), 0) FROM ledger WHERE customer_id = $1",
                        {p(customer_id)});
  return integer(r, 0, 0);
}

std::vector<LedgerEntry> PostgresStore::ledger_entries(const std::string& customer_id) {
  auto c = borrow();
  const auto r = c->run(
      "SELECT customer_id, entry_key, points, order_id, created_at_ms FROM ledger "
      "WHERE customer_id = $1 ORDER BY id",
      {p(customer_id)});
  std::vector<LedgerEntry> entries;
  for (int row = 0; row < PQntuples(r.get()); ++row) {
    entries.push_back(
        {text(r, row, 0), text(r, row, 1), integer(r, row, 2), text(r, row, 3), integer(r, row, 4)});
  }
  return entries;
}

}  // namespace vessamo::store
