#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace vessamo::store {

// Raised when the database cannot do what was asked (unreachable, full, corrupt).
struct StoreError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Raised for every write once the database file was removed or replaced under the running
// service: what it would write goes to a file nobody will read again, so nothing more is
// acknowledged until an operator restarts it.
struct StoreReplacedError : StoreError {
  using StoreError::StoreError;
};

struct DecisionRecord {
  std::string device_id;
  std::string work_state;
  std::int64_t minutes_since_last_break = 0;
  std::int64_t minutes_since_stand = 0;
  std::int64_t snoozes_today = 0;
  std::int64_t completed_today = 0;
  std::string reminder_intensity;
  bool reminders_paused = false;
  std::string interrupt_policy;
  std::optional<std::string> recommended_routine_id;
  std::string tone;
  std::int64_t next_stand_minutes = 0;
  std::int64_t decided_at_ms = 0;
  std::int64_t id = 0;  // set by the store
};

struct EventRecord {
  std::string device_id;
  std::string event_type;
  std::string work_state;
  std::string routine_id;
  std::string action_id;
  std::int64_t duration_seconds = 0;
  std::string occurred_at;   // UTC "YYYY-MM-DD HH:MM:SS" as the device reported it
  std::string payload_json;  // compact JSON object
  std::int64_t received_at_ms = 0;
  std::int64_t id = 0;  // set by the store
};

struct ConsentRecord {
  std::string kind;
  std::string source;
  std::int64_t granted_at_ms = 0;
};

struct DeviceRecord {
  std::string device_id;
  std::int64_t first_seen_ms = 0;
  std::int64_t last_seen_ms = 0;
};

// Everything held about one device id that privacy export and delete cover.
struct DeviceData {
  std::optional<DeviceRecord> device;
  std::vector<EventRecord> events;
  std::vector<DecisionRecord> decisions;
  std::vector<ConsentRecord> consents;
};

// Receives one device's data row by row: the device record first, then its events, its
// decisions and its consents, each in the order of the export.
class DeviceDataVisitor {
 public:
  virtual void device(const std::optional<DeviceRecord>& device) = 0;
  virtual void event(const EventRecord& event) = 0;
  virtual void decision(const DecisionRecord& decision) = 0;
  virtual void consent(const ConsentRecord& consent) = 0;

 protected:
  ~DeviceDataVisitor() = default;
};

struct DeleteCounts {
  std::int64_t events = 0;
  std::int64_t decisions = 0;
  std::int64_t consents = 0;
  std::int64_t devices = 0;
};

struct Order {
  std::string id;
  std::string out_trade_no;
  std::string provider;  // "wechat" or "alipay": what the payer chose
  std::string gateway;   // which adapter serves it, e.g. "sandbox"
  std::string customer_id;
  std::optional<std::string> package_code;
  std::int64_t amount_fen = 0;
  std::int64_t points = 0;
  std::string status;  // pending, paid, expired, closed
  std::string qr_code;
  std::string pay_url;
  std::int64_t created_at_ms = 0;
  std::int64_t expires_at_ms = 0;
  std::optional<std::int64_t> paid_at_ms;
  std::optional<std::string> gateway_trade_no;
};

// A gateway's verified word that an order was paid.
struct PaidNotice {
  std::string gateway;
  std::string out_trade_no;
  std::string gateway_trade_no;
  std::int64_t amount_fen = 0;
  std::int64_t received_at_ms = 0;
  std::string body_sha256;  // only a digest of the callback is kept
};

enum class CreditOutcome {
  credited,         // this notice moved the order to paid and wrote its ledger entry
  already_paid,     // a repeat: nothing changed
  unknown_order,
  amount_mismatch,  // refused: the gateway reports another amount
  gateway_mismatch  // refused: the order belongs to another gateway
};

struct CreditResult {
  CreditOutcome outcome = CreditOutcome::unknown_order;
  std::optional<Order> order;
};

// A customer's orders that can still be paid.
struct PendingOrders {
  std::int64_t count = 0;
  std::int64_t first_expiry_ms = 0;  // when the first of them expires (0: none)
};

struct CallbackLog {
  std::string gateway;
  std::string out_trade_no;
  std::int64_t received_at_ms = 0;
  bool verified = false;
  std::string outcome;
  std::string body_sha256;
};

struct LedgerEntry {
  std::string customer_id;
  std::string entry_key;
  std::int64_t points = 0;
  std::string order_id;
  std::int64_t created_at_ms = 0;
};

// Storage of the service. Implementations are safe to call from several threads.
class Store {
 public:
  virtual ~Store() = default;
  virtual std::string engine() const = 0;

  virtual void record_decision(DecisionRecord& decision) = 0;
  // Stores the event, the device record and the sync consent it implies, in one transaction.
  virtual void record_event(EventRecord& event) = 0;

  // The same, answered through `done` once committed (with the error, if any), possibly on
  // another thread; an engine may commit several such records together. The record's id
  // is set before `done` runs.
  using Done = std::function<void(std::exception_ptr)>;
  virtual void record_decision_then(std::shared_ptr<DecisionRecord> decision, Done done) {
    run_now([&] { record_decision(*decision); }, done);
  }
  virtual void record_event_then(std::shared_ptr<EventRecord> event, Done done) {
    run_now([&] { record_event(*event); }, done);
  }

  // Runs a task on the calling thread's event loop after the handlers already ready there.
  using Defer = std::function<void(std::function<void()>)>;
  // The calling thread runs an event loop that `defer` posts to: an engine may commit the
  // records this thread sends through the *_then calls on this thread itself, all those of
  // one pass of the loop in one transaction, instead of handing each to a thread of its
  // own and back. Until stop_committing_here() on the same thread, which commits what
  // is still waiting.
  virtual void commit_here(Defer defer) { (void)defer; }
  virtual void stop_committing_here() {}

 protected:
  template <typename Work>
  static void run_now(Work&& work, const Done& done) {
    std::exception_ptr error;
    try {
      work();
    } catch (...) {
      error = std::current_exception();
    }
    done(error);
  }

 public:

  virtual DeviceData export_device(const std::string& device_id) = 0;
  // The same data from one snapshot, handed over row by row on the caller's thread for as
  // long as the visitor takes: memory does not grow with the device's size, and writers
  // are not held up meanwhile. What the visitor throws ends the reading.
  virtual void visit_device(const std::string& device_id, DeviceDataVisitor& visitor) = 0;
  // Removes events, decisions, consents and the device record; orders, callback logs
  // and the ledger stay. Events and decisions go in batches of their own transactions, so
  // that other writers wait for one batch at most; the device record goes last.
  virtual DeleteCounts delete_device(const std::string& device_id) = 0;

  virtual void insert_order(const Order& order) = 0;
  virtual void attach_gateway_result(const std::string& order_id, const std::string& qr_code,
                                     const std::string& pay_url) = 0;
  // pending -> closed; false when the order was not pending.
  virtual bool close_order(const std::string& order_id) = 0;
  // pending -> expired when its time has passed; false when nothing changed.
  virtual bool expire_if_due(const std::string& order_id, std::int64_t now_ms) = 0;
  virtual std::optional<Order> order_by_id(const std::string& order_id) = 0;
  virtual std::optional<Order> order_by_out_trade_no(const std::string& out_trade_no) = 0;
  virtual std::vector<Order> orders_of(const std::string& customer_id) = 0;
  // Orders of the customer still pending and not yet expired at `now_ms`.
  virtual PendingOrders pending_orders_of(const std::string& customer_id, std::int64_t now_ms) = 0;

  // Moves the order to paid and writes its single ledger entry, in one transaction, and
  // logs the callback in that transaction. A repeated notice changes nothing.
  virtual CreditResult credit_paid_order(const PaidNotice& notice) = 0;
  // For callbacks that never reach crediting (bad signature, unreadable).
  virtual void log_callback(const CallbackLog& log) = 0;
  virtual std::vector<CallbackLog> callbacks_for(const std::string& out_trade_no) = 0;

  virtual std::int64_t balance(const std::string& customer_id) = 0;
  virtual std::vector<LedgerEntry> ledger_entries(const std::string& customer_id) = 0;
};

}  // namespace vessamo::store
