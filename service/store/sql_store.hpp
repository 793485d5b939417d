#pragma once

#include <functional>
#include <optional>
#include <type_traits>
#include <utility>

#include "store/sql_connection.hpp"
#include "store/store.hpp"

namespace vessamo::store {

// The store written once over SqlConnection; an engine adds how a call gets a connection
// (and may take over the health-record writes to batch them).
class SqlStore : public Store {
 public:
  void record_decision(DecisionRecord& decision) override;
  void record_event(EventRecord& event) override;
  DeviceData export_device(const std::string& device_id) override;
  void visit_device(const std::string& device_id, DeviceDataVisitor& visitor) override;
  DeleteCounts delete_device(const std::string& device_id) override;
  void insert_order(const Order& order) override;
  void attach_gateway_result(const std::string& order_id, const std::string& qr_code,
                             const std::string& pay_url) override;
  bool close_order(const std::string& order_id) override;
  bool expire_if_due(const std::string& order_id, std::int64_t now_ms) override;
  std::optional<Order> order_by_id(const std::string& order_id) override;
  std::optional<Order> order_by_out_trade_no(const std::string& out_trade_no) override;
  std::vector<Order> orders_of(const std::string& customer_id) override;
  PendingOrders pending_orders_of(const std::string& customer_id, std::int64_t now_ms) override;
  CreditResult credit_paid_order(const PaidNotice& notice) override;
  void log_callback(const CallbackLog& log) override;
  std::vector<CallbackLog> callbacks_for(const std::string& out_trade_no) override;
  std::int64_t balance(const std::string& customer_id) override;
  std::vector<LedgerEntry> ledger_entries(const std::string& customer_id) override;

 protected:
  // Runs `use` on a connection that is this call's alone until `use` returns.
  virtual void lend(const std::function<void(SqlConnection&)>& use) = 0;
  // Runs `use` on a connection for one long read that must not hold up the others'
  // calls; by default a lent one.
  virtual void lend_reader(const std::function<void(SqlConnection&)>& use) { lend(use); }
  // Called on the lent connection as the device record is deleted, for an engine that
  // remembers devices.
  virtual void forget_device(const std::string& /*device_id*/) {}

  // `work(connection)` on a lent connection; answers what `work` answers.
  template <typename Work>
  auto with_connection(Work&& work) {
    using Answer = decltype(work(std::declval<SqlConnection&>()));
    if constexpr (std::is_void_v<Answer>) {
      lend(work);
    } else {
      std::optional<Answer> answer;
      lend([&](SqlConnection& connection) { answer.emplace(work(connection)); });
      return std::move(*answer);
    }
  }
};

}  // namespace vessamo::store
