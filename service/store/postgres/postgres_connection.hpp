#pragma once

#include <functional>
#include <map>
#include <string>
#include <string_view>

#include "store/sql_connection.hpp"

struct pg_conn;

namespace vessamo::store {

// One server connection with the statements prepared on it so far.
class PostgresConnection final : public SqlConnection {
 public:
  explicit PostgresConnection(const std::string& url);
  ~PostgresConnection() override;
  PostgresConnection(const PostgresConnection&) = delete;
  PostgresConnection& operator=(const PostgresConnection&) = delete;

  // A broken connection is reset before use; its prepared statements went with it.
  void ensure_open();

  void begin(TransactionKind kind) override;
  void commit() override;
  void rollback() noexcept override;
  void execute_script(const std::string& sql) override;

 protected:
  std::int64_t run_statement(std::string_view sql, std::span<const SqlValue> params) override;
  void run_query(std::string_view sql, std::span<const SqlValue> params,
                 const std::function<void(const SqlRow&)>& each) override;
  // Rows one at a time (libpq's single-row mode) rather than the whole result in memory.
  void run_query_in_pages(std::string_view sql, std::span<const SqlValue> params,
                          const std::function<void(const SqlRow&)>& each) override;
  // A lone statement is a transaction of its own here, committed before the answer comes.
  std::int64_t run_alone(TransactionKind kind, std::string_view sql,
                         std::span<const SqlValue> params) override;

 private:
  class Result;
  Result run(std::string_view sql, std::span<const SqlValue> params);

  pg_conn* conn_;
  // Statement text -> name of its prepared statement on this connection.
  std::map<std::string, std::string, std::less<>> prepared_;
};

}  // namespace vessamo::store
