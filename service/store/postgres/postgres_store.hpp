#pragma once

#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "store/sql_store.hpp"

namespace vessamo::store {

class PostgresConnection;

// PostgreSQL through libpq, for deployments beyond one machine. A fixed pool of
// connections; each call borrows one, runs prepared statements on it and returns it.
class PostgresStore final : public SqlStore {
 public:
  PostgresStore(const std::string& url, unsigned pool_size);
  ~PostgresStore() override;
  PostgresStore(const PostgresStore&) = delete;
  PostgresStore& operator=(const PostgresStore&) = delete;

  std::string engine() const override { return "postgresql"; }

 protected:
  void lend(const std::function<void(SqlConnection&)>& use) override;
  // A connection of its own, so that a long read keeps no pooled one from the others.
  void lend_reader(const std::function<void(SqlConnection&)>& use) override;

 private:
  class Lease;
  Lease borrow();
  void give_back(std::unique_ptr<PostgresConnection> connection);

  const std::string url_;
  std::mutex mutex_;
  std::condition_variable available_;
  std::vector<std::unique_ptr<PostgresConnection>> idle_;
};

}  // namespace vessamo::store
