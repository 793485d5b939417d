/*
 * Keeps a pool of open connections and lends one to each piece of work. The constructor opens them
 * all, then migrates the schema over one of them. Borrowing waits for an idle connection, and the
 * Lease puts it back when its scope ends, also on an exception. The mutex guards the idle list
 * only.
 */
#include "store/postgres/postgres_store.hpp"

#include <algorithm>

#include "store/migration.hpp"
#include "store/postgres/postgres_connection.hpp"

namespace vessamo::store {

// A borrowed connection, handed back to the pool when the scope ends.
class PostgresStore::Lease {
 public:
  Lease(PostgresStore& store, std::unique_ptr<PostgresConnection> connection)
      : store_(store), connection_(std::move(connection)) {}
  ~Lease() {
    // A moved-from lease holds nothing and gives nothing back.
    if (connection_) store_.give_back(std::move(connection_));
  }
  Lease(Lease&& other) noexcept : store_(other.store_), connection_(std::move(other.connection_)) {}
  Lease(const Lease&) = delete;
  Lease& operator=(const Lease&) = delete;
  Lease& operator=(Lease&&) = delete;
  PostgresConnection& operator*() { return *connection_; }
  PostgresConnection* operator->() { return connection_.get(); }

 private:
  PostgresStore& store_;
  std::unique_ptr<PostgresConnection> connection_;
};

PostgresStore::PostgresStore(const std::string& url, unsigned pool_size) : url_(url) {
  // A size of 0 still opens one connection; with none, borrow would wait forever.
  for (unsigned i = 0; i < std::max(1u, pool_size); ++i) {
    idle_.push_back(std::make_unique<PostgresConnection>(url));
  }
  auto lease = borrow();
  migrate(*lease, {"BIGSERIAL", "BIGINT", "BOOLEAN"});
}

PostgresStore::~PostgresStore() = default;

PostgresStore::Lease PostgresStore::borrow() {
  std::unique_lock lock(mutex_);
  // There is no time limit, so work that holds a lease must not wait for another one.
  available_.wait(lock, [this] { return !idle_.empty(); });
  auto connection = std::move(idle_.back());
  idle_.pop_back();
  lock.unlock();
  // The lease exists before the check, so a connection that cannot be reopened still returns to
  // the pool. The lock is released by then, as a reset may wait on the network.
  Lease lease(*this, std::move(connection));
  lease->ensure_open();
  return lease;
}

void PostgresStore::give_back(std::unique_ptr<PostgresConnection> connection) {
  {
    std::lock_guard lock(mutex_);
    idle_.push_back(std::move(connection));
  }
  available_.notify_one();
}

void PostgresStore::lend(const std::function<void(SqlConnection&)>& use) {
  auto lease = borrow();
  use(*lease);
}

void PostgresStore::lend_reader(const std::function<void(SqlConnection&)>& use) {
  PostgresConnection reader(url_);
  use(reader);
}

}  // namespace vessamo::store
