#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>

#include "payments/gateway.hpp"
#include "payments/providers.hpp"
#include "store/store.hpp"

namespace vessamo::payments {

using Clock = std::function<std::int64_t()>;  // epoch milliseconds

struct OrderRequest {
  std::string provider;
  std::optional<std::string> package_code;
  std::optional<double> amount_yuan;
  std::string customer_id;
};

// A refusal with the HTTP status and a stable code for the answer.
struct Refusal {
  unsigned status = 400;
  std::string code;
  std::string message;
  std::int64_t retry_after_seconds = 0;  // set with 429
};

struct CreateResult {
  std::optional<store::Order> order;
  std::optional<Refusal> refusal;
};

enum class SandboxPayOutcome { paid, already_paid, expired, closed, unknown_order, not_sandbox };

// Where the service's few runtime lines go (standard error by default).
using LogSink = std::function<void(const std::string&)>;

// Orders, their expiry, gateway callbacks and crediting, over a store and the providers.
//
// A callback can be lost, so a look-up of a pending order also asks the gateway (at most
// once per kQueryIntervalMs per order) and credits a paid answer through the same
// exactly-once path; an order past its expiry is closed at the gateway. Those gateway
// calls run on a worker thread of their own: a slow or failing gateway never holds a
// look-up, a network thread or the store.
class PaymentService {
 public:
  static constexpr std::int64_t kQueryIntervalMs = 10000;

  PaymentService(store::Store& store, Providers providers, Clock clock,
                 std::int64_t order_ttl_ms, LogSink log = {});
  ~PaymentService();
  PaymentService(const PaymentService&) = delete;
  PaymentService& operator=(const PaymentService&) = delete;

  const Providers& providers() const { return providers_; }
  // Orders one customer may have pending at once (0: any number); set before serving.
  void set_pending_order_limit(std::int64_t limit) { pending_order_limit_ = limit; }
  bool provider_configured(const std::string& provider) const;

  // The request's members are checked by the caller for type; here for meaning.
  CreateResult create_order(const OrderRequest& request);

  // Look-ups move a pending order whose time has passed to "expired" first.
  std::optional<store::Order> order_by_id(const std::string& order_id);
  std::optional<store::Order> order_by_out_trade_no(const std::string& out_trade_no);
  // The order as the sandbox's own pay page shows it, without asking a gateway about it.
  std::optional<store::Order> sandbox_order(const std::string& out_trade_no);

  std::int64_t balance(const std::string& customer_id);

  // A gateway's callback: verified, logged (digest only) and credited at most once.
  CallbackAnswer handle_callback(const std::string& gateway_name, const CallbackRequest& request);

  // The sandbox pay page's button: the sandbox signs a callback and delivers it to
  // handle_callback, as a gateway would.
  SandboxPayOutcome sandbox_pay(const std::string& out_trade_no);
  // True when the sandbox serves and `token` is the one of the order's QR code.
  bool sandbox_page_allowed(const std::string& out_trade_no, const std::string& token) const;

  std::int64_t now() const { return clock_(); }

  // Callbacks refused since start (not authentic, unreadable, or not matching an order).
  // They are counted, never stored, so unauthenticated requests cannot grow the database.
  std::uint64_t refused_callbacks() const { return refused_callbacks_.load(); }

  // Waits until every gateway question asked so far has been answered (for tests and
  // shutdown).
  void wait_for_reconciliation();
  // Ends the worker (waiting for a question under way); look-ups then ask nothing more.
  void stop_reconciliation();

 private:
  std::optional<store::Order> expire_if_due(std::optional<store::Order> order);
  // Queues a gateway query for a pending (or expired, not yet closed) order when due.
  void reconcile_soon(const std::optional<store::Order>& order);
  void reconcile(const std::string& order_id);
  void run_worker();
  void refuse_callback(const std::string& gateway_name, const char* reason);

  store::Store& store_;
  Providers providers_;
  Clock clock_;
  std::int64_t order_ttl_ms_;
  LogSink log_;
  std::int64_t pending_order_limit_ = 10;

  std::atomic<std::uint64_t> refused_callbacks_{0};
  std::mutex log_mutex_;
  std::int64_t last_refusal_log_ms_ = 0;
  std::uint64_t refusals_since_log_ = 0;

  std::mutex work_mutex_;
  std::condition_variable work_changed_;
  std::deque<std::string> queue_;      // order ids to ask the gateway about
  std::set<std::string> queued_;       // the same, for dropping repeats
  std::map<std::string, std::int64_t> last_asked_;  // order id -> when last queued
  std::set<std::string> closed_at_gateway_;
  bool busy_ = false;
  bool stopping_ = false;
  std::thread worker_;
};

}  // namespace vessamo::payments
