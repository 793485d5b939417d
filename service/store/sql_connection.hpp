#pragma once

#include <concepts>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace vessamo::store {

// What a transaction is for; each engine knows how to begin one of each kind.
enum class TransactionKind {
  read,           // one consistent snapshot, no writes
  write,          // health records: kept through a crash of the service
  durable_write,  // orders, ledger, deletion: also kept through a power loss
  schema_change   // migration: one migrating process at a time
};

// A parameter value, always sent apart from the statement text. Text is referred to, not
// copied: a value lives only as long as the call it is passed to.
class SqlValue {
 public:
  using Value = std::variant<std::monostate, std::int64_t, bool, std::string_view>;

  SqlValue(const std::string& text) : value_(std::string_view(text)) {}
  SqlValue(const char* text) : value_(std::string_view(text)) {}
  SqlValue(std::string_view text) : value_(text) {}
  template <std::integral Number>
  SqlValue(Number number) {
    if constexpr (std::same_as<Number, bool>) {
      value_ = number;
    } else {
      value_ = static_cast<std::int64_t>(number);
    }
  }
  SqlValue(const std::optional<std::string>& text) {
    if (text) value_ = std::string_view(*text);
  }
  SqlValue(const std::optional<std::int64_t>& number) {
    if (number) value_ = *number;
  }

  const Value& value() const { return value_; }

 private:
  Value value_;
};

// The current row of a query's result; columns are numbered from 0.
class SqlRow {
 public:
  virtual std::string text(int column) const = 0;
  virtual std::int64_t integer(int column) const = 0;
  virtual bool boolean(int column) const = 0;
  virtual bool is_null(int column) const = 0;

  std::optional<std::string> optional_text(int column) const {
    if (is_null(column)) return std::nullopt;
    return text(column);
  }
  std::optional<std::int64_t> optional_integer(int column) const {
    if (is_null(column)) return std::nullopt;
    return integer(column);
  }

 protected:
  ~SqlRow() = default;
};

// One connection to a database. Statements are written once for both engines with $1, $2,
// ... as parameters; each engine prepares them in its own way, once per connection.
class SqlConnection {
 public:
  virtual ~SqlConnection() = default;

  // Use through Transaction, which pairs them.
  virtual void begin(TransactionKind kind) = 0;
  virtual void commit() = 0;
  virtual void rollback() noexcept = 0;

  // Several statements without parameters, such as a schema step.
  virtual void execute_script(const std::string& sql) = 0;

  // Answers the number of rows changed.
  std::int64_t execute(std::string_view sql, std::initializer_list<SqlValue> params) {
    return run_statement(sql, std::span(params.begin(), params.size()));
  }
  // One statement that is a transaction of its own kind; answers the number of rows changed.
  std::int64_t execute_alone(TransactionKind kind, std::string_view sql,
                             std::initializer_list<SqlValue> params) {
    return run_alone(kind, sql, std::span(params.begin(), params.size()));
  }
  // Calls `each` for every row of the result, in order.
  void query(std::string_view sql, std::initializer_list<SqlValue> params,
             const std::function<void(const SqlRow&)>& each) {
    run_query(sql, std::span(params.begin(), params.size()), each);
  }
  // As query, for results of any size: the engine fetches a bounded number of rows at a
  // time instead of the whole result. What `each` throws ends the query.
  void query_in_pages(std::string_view sql, std::initializer_list<SqlValue> params,
                      const std::function<void(const SqlRow&)>& each) {
    run_query_in_pages(sql, std::span(params.begin(), params.size()), each);
  }
  // The first row decoded by `decode`, if there is one.
  template <typename Decode>
  auto query_one(std::string_view sql, std::initializer_list<SqlValue> params, Decode decode)
      -> std::optional<decltype(decode(std::declval<const SqlRow&>()))> {
    std::optional<decltype(decode(std::declval<const SqlRow&>()))> found;
    query(sql, params, [&](const SqlRow& row) {
      if (!found) found = decode(row);
    });
    return found;
  }
  // Every row, decoded by `decode`.
  template <typename Decode>
  auto query_all(std::string_view sql, std::initializer_list<SqlValue> params, Decode decode)
      -> std::vector<decltype(decode(std::declval<const SqlRow&>()))> {
    std::vector<decltype(decode(std::declval<const SqlRow&>()))> rows;
    query(sql, params, [&](const SqlRow& row) { rows.push_back(decode(row)); });
    return rows;
  }

 protected:
  virtual std::int64_t run_statement(std::string_view sql, std::span<const SqlValue> params) = 0;
  virtual void run_query(std::string_view sql, std::span<const SqlValue> params,
                         const std::function<void(const SqlRow&)>& each) = 0;
  // By default rows are stepped through one at a time already.
  virtual void run_query_in_pages(std::string_view sql, std::span<const SqlValue> params,
                                  const std::function<void(const SqlRow&)>& each) {
    run_query(sql, params, each);
  }
  // By default a lone statement gets a transaction around it.
  virtual std::int64_t run_alone(TransactionKind kind, std::string_view sql,
                                 std::span<const SqlValue> params);
};

// Rolls back unless committed.
class Transaction {
 public:
  Transaction(SqlConnection& connection, TransactionKind kind) : connection_(connection) {
    connection_.begin(kind);
  }
  ~Transaction() {
    if (!committed_) connection_.rollback();
  }
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;

  void commit() {
    connection_.commit();
    committed_ = true;
  }

 private:
  SqlConnection& connection_;
  bool committed_ = false;
};

inline std::int64_t SqlConnection::run_alone(TransactionKind kind, std::string_view sql,
                                             std::span<const SqlValue> params) {
  Transaction transaction(*this, kind);
  const auto changed = run_statement(sql, params);
  transaction.commit();
  return changed;
}

}  // namespace vessamo::store
