/*
 * Takes an order from creation to credit, expiry or closing, split between the callers' threads
 * and one worker thread. A look-up first expires an overdue pending order and then queues its id;
 * the worker takes the id, asks the gateway and writes the answer to the store. Callbacks and paid
 * answers both end in the store's credit_paid_order, so either may come first. The queue, the ask
 * times and the stop flag are guarded by work_mutex_, which is not held while a gateway is being
 * asked.
 */
#include "payments/payment_service.hpp"

#include <algorithm>
#include <iostream>

#include "payments/crypto.hpp"
#include "payments/order_numbers.hpp"
#include "payments/pricing.hpp"
#include "payments/sandbox_gateway.hpp"

namespace vessamo::payments {

namespace {

// Questions waiting for a slow gateway are bounded; a dropped one is asked at a later look-up.
constexpr std::size_t kMaxQueuedQueries = 1024;
// At most one line about refused callbacks per minute, with the count since the last.
constexpr std::int64_t kRefusalLogIntervalMs = 60 * 1000;

}  // namespace

// worker_ is the last member declared, so all the state that run_worker uses is built before the
// thread starts. An empty log sink is replaced here, so log_ can be called without a test.
PaymentService::PaymentService(store::Store& store, Providers providers, Clock clock,
                               std::int64_t order_ttl_ms, LogSink log)
    : store_(store),
      providers_(std::move(providers)),
      clock_(std::move(clock)),
      order_ttl_ms_(order_ttl_ms),
      log_(log ? std::move(log) : LogSink([](const std::string& line) {
        std::cerr << "vessamo-service: " << line << '\n';
      })),
      worker_([this] { run_worker(); }) {}

PaymentService::~PaymentService() { stop_reconciliation(); }

void PaymentService::stop_reconciliation() {
  {
    const std::lock_guard lock(work_mutex_);
    // Set under the mutex: otherwise the worker could test the flag, miss the notification and
    // then sleep for good, leaving join() waiting.
    stopping_ = true;
  }
  work_changed_.notify_all();
  // The joinable test lets the destructor follow an explicit stop. The id test keeps the worker
  // from joining itself.
  if (worker_.joinable() && worker_.get_id() != std::this_thread::get_id()) worker_.join();
}

void PaymentService::wait_for_reconciliation() {
  std::unique_lock lock(work_mutex_);
  // An empty queue is not enough, because the last id is taken off before its gateway is asked;
  // busy_ covers that gap. stopping_ releases waiters when ids remain that the worker will no
  // longer take.
  work_changed_.wait(lock, [this] { return (queue_.empty() && !busy_) || stopping_; });
}

void PaymentService::reconcile_soon(const std::optional<store::Order>& order) {
  if (!order) return;
  // An expired order still counts as open, since its payment may have reached the gateway while
  // the callback was lost.
  const bool open = order->status == "pending" || order->status == "expired";
  if (!open) return;
  const std::int64_t now = clock_();
  {
    const std::lock_guard lock(work_mutex_);
    if (stopping_) return;
    if (order->status == "expired" && closed_at_gateway_.count(order->id)) return;
    // Both cases return before last_asked_ is written, so a question dropped from a full queue
    // does not use up the order's interval.
    if (queued_.count(order->id) || queue_.size() >= kMaxQueuedQueries) return;
    const auto last = last_asked_.find(order->id);
    // With an interval of 10000 ms, an order queued at 50000 is passed over at 59999 and queued
    // again at 60000.
    if (last != last_asked_.end() && now - last->second < kQueryIntervalMs) return;
    // Above 4096 entries the old ones are removed. An entry past its interval allows a question
    // just as a missing one does, so nothing is forgotten that still matters.
    if (last_asked_.size() > 4 * kMaxQueuedQueries) {
      std::erase_if(last_asked_, [&](const auto& entry) {
        return now - entry.second >= kQueryIntervalMs;
      });
    }
    // The time is taken when queueing, not when answered, so a failing gateway is held to the same
    // interval.
    last_asked_[order->id] = now;
    queued_.insert(order->id);
    queue_.push_back(order->id);
  }
  // The worker and wait_for_reconciliation sleep on the same condition variable; waking just one
  // could pick the wrong sleeper.
  work_changed_.notify_all();
}

void PaymentService::run_worker() {
  std::unique_lock lock(work_mutex_);
  while (true) {
    work_changed_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
    // Stopping is tested before the queue is read, so ids still waiting are dropped instead of
    // delaying shutdown.
    if (stopping_) return;
    const std::string order_id = queue_.front();
    queue_.pop_front();
    // Set in the same locked section as the pop, so a waiter cannot see an empty queue and an idle
    // worker in between.
    busy_ = true;
    lock.unlock();
    try {
      // reconcile handles GatewayError itself; other standard exceptions, such as one from the
      // store, are caught here, because an exception leaving the thread function would end the
      // process.
      reconcile(order_id);
    } catch (const std::exception& error) {
      log_(std::string("order reconciliation failed: ") + error.what());
    }
    lock.lock();
    // The id stays in queued_ while its question is under way, so look-ups in that time do not
    // queue it twice.
    queued_.erase(order_id);
    busy_ = false;
    work_changed_.notify_all();
  }
}

void PaymentService::reconcile(const std::string& order_id) {
  // Read afresh, because a callback may have settled the order while its id was waiting.
  auto order = store_.order_by_id(order_id);
  if (!order || (order->status != "pending" && order->status != "expired")) return;
  const auto gateway = providers_.gateway_named(order->gateway);
  if (!gateway) return;
  GatewayTrade trade;
  try {
    trade = gateway->query(*order);
    if (trade.state == TradeState::paid) {
      const std::int64_t now = clock_();
      // The answer of a query stands where a callback's body would; its digest names it.
      const auto credit = store_.credit_paid_order(
          {gateway->name(), order->out_trade_no, trade.gateway_trade_no, trade.amount_fen, now,
           sha256_hex("query " + order->out_trade_no + " " + trade.gateway_trade_no)});
      // already_paid is an ordinary result here: the callback arrived before the query's answer.
      if (credit.outcome != store::CreditOutcome::credited &&
          credit.outcome != store::CreditOutcome::already_paid) {
        log_("gateway " + gateway->name() + " reports order " + order->out_trade_no +
             " paid with another amount; not credited");
      }
      return;
    }
    if (trade.state == TradeState::closed) {
      store_.close_order(order->id);
      const std::lock_guard lock(work_mutex_);
      // The mark makes reconcile_soon skip this order even if a look-up still sees it as expired.
      closed_at_gateway_.insert(order->id);
      return;
    }
    // Reached when the trade is neither paid nor closed, so an order whose time is not up is left
    // for a later look-up.
    if (order->expires_at_ms <= clock_()) {
      // The gateway is closed first: if that throws, the order is not marked as closed there, and
      // a later look-up tries again.
      gateway->close(*order);
      store_.expire_if_due(order->id, clock_());
      const std::lock_guard lock(work_mutex_);
      closed_at_gateway_.insert(order->id);
    }
  } catch (const GatewayError& error) {
    // The order stays as it is; the next look-up after the interval asks again.
    log_("gateway " + gateway->name() + " could not answer for order " + order->out_trade_no +
         ": " + error.what());
  }
}

void PaymentService::refuse_callback(const std::string& gateway_name, const char* reason) {
  ++refused_callbacks_;
  const std::int64_t now = clock_();
  std::string line;
  {
    const std::lock_guard lock(log_mutex_);
    ++refusals_since_log_;
    // Zero means nothing has been reported yet, so the first refusal is logged at once. If five
    // more follow within the minute, they are only counted, and the next one after it reports 6.
    if (last_refusal_log_ms_ != 0 && now - last_refusal_log_ms_ < kRefusalLogIntervalMs) return;
    line = std::to_string(refusals_since_log_) + " payment callback(s) refused since the last " +
           "report (latest: " + gateway_name + ", " + reason + "; " +
           std::to_string(refused_callbacks_.load()) + " since start)";
    refusals_since_log_ = 0;
    last_refusal_log_ms_ = now;
  }
  // Written after the lock is released, so a slow sink does not hold up other refusals.
  log_(line);
}

bool PaymentService::provider_configured(const std::string& provider) const {
  const auto* slot = providers_.find(provider);
  return slot != nullptr && slot->readiness.configured;
}

// Refusals up to the pending limit write nothing to the store. Once the order is inserted, a
// gateway failure closes it there instead of removing it, and the caller gets a refusal without an
// order.
CreateResult PaymentService::create_order(const OrderRequest& request) {
  CreateResult result;
  if (!Providers::known(request.provider)) {
    result.refusal = Refusal{400, "unknown_provider", "provider must be \"wechat\" or \"alipay\""};
    return result;
  }
  // The two are equal when both are sent and also when neither is, so one test refuses both cases.
  if (request.package_code.has_value() == request.amount_yuan.has_value()) {
    result.refusal =
        Refusal{400, "package_or_amount", "send exactly one of packageCode and amount"};
    return result;
  }
  Price price;
  if (request.package_code) {
    const auto found = package_price(*request.package_code);
    if (!found) {
      result.refusal = Refusal{400, "unknown_package",
                               "packageCode must be \"starter\", \"pro\" or \"team\""};
      return result;
    }
    price = *found;
  } else {
    const auto custom = custom_price(*request.amount_yuan);
    switch (custom.problem) {
      case AmountProblem::none:
        price = custom.price;
        break;
      case AmountProblem::below_minimum:
      case AmountProblem::above_maximum:
        result.refusal = Refusal{400, "amount_out_of_range",
                                 "amount must be from 1 to 5000 yuan"};
        return result;
      case AmountProblem::finer_than_fen:
        result.refusal = Refusal{400, "amount_precision",
                                 "amount may have at most two decimal places"};
        return result;
    }
  }
  const auto* slot = providers_.find(request.provider);
  if (slot == nullptr || !slot->takes_orders()) {
    result.refusal = Refusal{503, "provider_not_ready",
                             "the provider's merchant set-up is not complete; no order was created"};
    return result;
  }

  const std::int64_t now = clock_();
  if (pending_order_limit_ > 0) {
    // Checked, not locked: orders placed at the same moment may pass it together, which
    // bounds a burst by its concurrency and is enough to stop an endless stream.
    const auto pending = store_.pending_orders_of(request.customer_id, now);
    if (pending.count >= pending_order_limit_) {
      // The wait until the first expiry is rounded up to whole seconds: 1500 ms gives (1500 + 999)
      // / 1000 = 2. The lower bound of 1 covers an expiry that has just been reached.
      result.refusal = Refusal{429, "quota_exceeded",
                               "at most " + std::to_string(pending_order_limit_) +
                                   " orders of one customer may await payment at once",
                               std::max<std::int64_t>(1, (pending.first_expiry_ms - now + 999) / 1000)};
      return result;
    }
  }
  store::Order order;
  order.id = new_order_id();
  order.out_trade_no = new_out_trade_no(request.provider, now);
  order.provider = request.provider;
  // The adapter's name is kept beside the provider because reconcile finds the gateway by it; a
  // wechat order served by the sandbox is later asked about at the sandbox.
  order.gateway = slot->gateway->name();
  order.customer_id = request.customer_id;
  order.package_code = price.package_code;
  order.amount_fen = price.amount_fen;
  order.points = price.points;
  order.status = "pending";
  order.created_at_ms = now;
  order.expires_at_ms = now + order_ttl_ms_;
  // Stored before the gateway hears of it, so no callback can ever find it missing.
  store_.insert_order(order);
  try {
    const auto gateway_order = slot->gateway->create(order);
    order.qr_code = gateway_order.qr_code;
    order.pay_url = gateway_order.pay_url;
    store_.attach_gateway_result(order.id, order.qr_code, order.pay_url);
  } catch (const GatewayError&) {
    store_.close_order(order.id);
    result.refusal = Refusal{502, "gateway_refused", "the payment gateway did not accept the order"};
    return result;
  }
  result.order = std::move(order);
  return result;
}

std::optional<store::Order> PaymentService::expire_if_due(std::optional<store::Order> order) {
  // An order is due in the very millisecond of expires_at_ms, not one later.
  if (order && order->status == "pending" && order->expires_at_ms <= clock_()) {
    if (store_.expire_if_due(order->id, clock_())) {
      order->status = "expired";
    } else {
      order = store_.order_by_id(order->id);  // a callback got there first
    }
  }
  return order;
}

std::optional<store::Order> PaymentService::order_by_id(const std::string& order_id) {
  auto order = expire_if_due(store_.order_by_id(order_id));
  // The order is returned without waiting for the gateway, so a payment found this way shows at a
  // later look-up.
  reconcile_soon(order);
  return order;
}

std::optional<store::Order> PaymentService::sandbox_order(const std::string& out_trade_no) {
  // The sandbox is the gateway here: asking it about its own page's order would only race
  // the payment it is about to take, so nothing is reconciled.
  return expire_if_due(store_.order_by_out_trade_no(out_trade_no));
}

std::optional<store::Order> PaymentService::order_by_out_trade_no(const std::string& out_trade_no) {
  auto order = expire_if_due(store_.order_by_out_trade_no(out_trade_no));
  reconcile_soon(order);
  return order;
}

std::int64_t PaymentService::balance(const std::string& customer_id) {
  return store_.balance(customer_id);
}

CallbackAnswer PaymentService::handle_callback(const std::string& gateway_name,
                                               const CallbackRequest& request) {
  const auto gateway = providers_.gateway_named(gateway_name);
  if (!gateway) {
    // The name matched no gateway and may be any text of any length, so it is cut before it goes
    // into the log line.
    refuse_callback(gateway_name.substr(0, 32), "unknown gateway");
    return {404, "application/json", R"({"code":"FAIL","message":"unknown gateway"})"};
  }
  const std::int64_t now = clock_();
  const auto verified = gateway->verify(request, now);
  if (!verified) {
    refuse_callback(gateway_name, "not authentic or unreadable");
    return gateway->acknowledge(false);
  }
  const std::string digest = sha256_hex(request.body);
  // A genuine notice that reports no payment is logged and acknowledged, since a gateway repeats a
  // notification that is not accepted.
  if (!verified->paid) {
    store_.log_callback({gateway_name, verified->out_trade_no, now, true, "not_paid", digest});
    return gateway->acknowledge(true);
  }
  const auto credit = store_.credit_paid_order(
      {gateway_name, verified->out_trade_no, verified->gateway_trade_no, verified->amount_fen, now,
       digest});
  // A repeated delivery finds the order already paid and is accepted too, so the gateway stops
  // sending it.
  const bool accepted = credit.outcome == store::CreditOutcome::credited ||
                        credit.outcome == store::CreditOutcome::already_paid;
  if (!accepted) refuse_callback(gateway_name, "does not match an order of this gateway");
  return gateway->acknowledge(accepted);
}

bool PaymentService::sandbox_page_allowed(const std::string& out_trade_no,
                                          const std::string& token) const {
  // The cast gives null both when no slot has a gateway of that name and when it is of another
  // type, and the answer is then false.
  const auto sandbox = std::dynamic_pointer_cast<SandboxGateway>(providers_.gateway_named("sandbox"));
  return sandbox && !token.empty() && equal_in_constant_time(token, sandbox->pay_token(out_trade_no));
}

SandboxPayOutcome PaymentService::sandbox_pay(const std::string& out_trade_no) {
  const auto sandbox = std::dynamic_pointer_cast<SandboxGateway>(providers_.gateway_named("sandbox"));
  if (!sandbox) return SandboxPayOutcome::not_sandbox;
  // sandbox_order expires an overdue order first, so the status tests below see its present state.
  const auto order = sandbox_order(out_trade_no);
  if (!order || order->gateway != "sandbox") return SandboxPayOutcome::unknown_order;
  if (order->status == "paid") return SandboxPayOutcome::already_paid;
  // Like a real gateway, the sandbox no longer takes money for a dead order.
  if (order->status == "expired") return SandboxPayOutcome::expired;
  if (order->status == "closed") return SandboxPayOutcome::closed;
  const auto callback = sandbox->pay(*order, clock_());
  if (!callback) return SandboxPayOutcome::closed;
  // The signed callback takes the same path as a real gateway's, through verification, digest and
  // credit.
  const auto answer = handle_callback("sandbox", *callback);
  if (answer.status != 200) return SandboxPayOutcome::unknown_order;
  // Read again because `order` is a copy from before the callback was credited.
  const auto after = store_.order_by_out_trade_no(out_trade_no);
  return after && after->status == "paid" ? SandboxPayOutcome::paid
                                          : SandboxPayOutcome::unknown_order;
}

}  // namespace vessamo::payments
