#pragma once

#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "store/store.hpp"

namespace vessamo::store {

// PostgreSQL through libpq, for deployments beyond one machine. A fixed pool of
// connections; each call borrows one, runs prepared statements on it and returns it.
class PostgresStore final : public Store {
 public:
  PostgresStore(const std::string& url, unsigned pool_size);
  ~PostgresStore() override;
  PostgresStore(const PostgresStore&) = delete;
  PostgresStore& operator=(const PostgresStore&) = delete;

  std::string engine() const override { return "postgresql"; }

  void record_decision(DecisionRecord& decision) override;
  void record_event(EventRecord& event) override;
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

  class Connection;

 private:
  class Lease;
  Lease borrow();
  void give_back(std::unique_ptr<Connection> connection);
  void migrate();

  std::string url_;
  std::mutex mutex_;
  std::condition_variable available_;
  std::vector<std::unique_ptr<Connection>> idle_;
};

}  // namespace vessamo::store
