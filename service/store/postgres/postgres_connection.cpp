/*
 * Carries out the SqlConnection operations on one libpq connection. Ordinary statements go through
 * run, which prepares each distinct SQL text once and then executes it by name; paged queries
 * bypass that cache and stream their rows. Parameters are turned into text first, and results come
 * back as a Result, which owns the libpq object and doubles as the current row. Call ensure_open
 * between transactions, since a reset drops whatever the session held.
 */
#include "store/postgres/postgres_connection.hpp"

#include <libpq-fe.h>

#include <charconv>
#include <exception>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "store/statements.hpp"
#include "store/store.hpp"

namespace vessamo::store {
namespace {

// Parsing stops at the first character that is not part of a number, and with no digits the value
// stays 0. So the empty text libpq gives for a NULL column, or as the row count of a command such
// as CREATE TABLE, reads as 0.
std::int64_t to_int(const char* text) {
  std::int64_t value = 0;
  std::from_chars(text, text + std::char_traits<char>::length(text), value);
  return value;
}

// Parameters go as text, apart from the statement.
std::optional<std::string> param_text(const SqlValue& param) {
  const auto& value = param.value();
  if (const auto* number = std::get_if<std::int64_t>(&value)) return std::to_string(*number);
  if (const auto* flag = std::get_if<bool>(&value)) return std::string(*flag ? "true" : "false");
  if (const auto* text = std::get_if<std::string_view>(&value)) return std::string(*text);
  // A value that holds nothing ends up here and is sent as SQL NULL.
  return std::nullopt;
}

std::vector<std::optional<std::string>> param_texts(std::span<const SqlValue> params) {
  std::vector<std::optional<std::string>> texts;
  texts.reserve(params.size());
  for (const auto& param : params) texts.push_back(param_text(param));
  return texts;
}

// The pointers refer into `texts`, which must stay alive and unchanged until libpq has been
// called. A null pointer means SQL NULL, while an empty string stays an empty string.
std::vector<const char*> param_pointers(const std::vector<std::optional<std::string>>& texts) {
  std::vector<const char*> values;
  values.reserve(texts.size());
  for (const auto& text : texts) values.push_back(text ? text->c_str() : nullptr);
  return values;
}

}  // namespace

// A statement's result; as a row, the one `at` points to.
class PostgresConnection::Result final : public SqlRow {
 public:
  // Takes ownership. A null result is allowed: libpq reports it as a fatal error, so check throws,
  // and PQclear ignores it.
  explicit Result(PGresult* result) : result_(result) {}
  ~Result() { PQclear(result_); }
  // The source is left with null, so the result is cleared only once.
  Result(Result&& other) noexcept : result_(std::exchange(other.result_, nullptr)) {}
  Result(const Result&) = delete;
  Result& operator=(const Result&) = delete;
  Result& operator=(Result&&) = delete;

  PGresult* get() const { return result_; }
  int rows() const { return PQntuples(result_); }
  std::int64_t changed() const { return to_int(PQcmdTuples(result_)); }
  // Accepts commands with and without rows. Rows of single-row mode have a status of their own,
  // which the paging loop tests itself.
  void check(const char* what) const {
    const auto status = PQresultStatus(result_);
    if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) {
      std::string message = "postgresql: ";
      message.append(what).append(PQresultErrorMessage(result_));
      throw StoreError(message);
    }
  }

  // The column readers all use this index. run_query moves it along; in single-row mode each
  // result has one row, so it stays 0.
  int at = 0;
  std::string text(int column) const override {
    return std::string(PQgetvalue(result_, at, column),
                       static_cast<std::size_t>(PQgetlength(result_, at, column)));
  }
  std::int64_t integer(int column) const override {
    return to_int(PQgetvalue(result_, at, column));
  }
  // PostgreSQL writes booleans as t and f in text form; a NULL arrives as an empty string and
  // reads as false.
  bool boolean(int column) const override { return PQgetvalue(result_, at, column)[0] == 't'; }
  bool is_null(int column) const override { return PQgetisnull(result_, at, column) != 0; }

 private:
  PGresult* result_;
};

PostgresConnection::PostgresConnection(const std::string& url) : conn_(PQconnectdb(url.c_str())) {
  if (PQstatus(conn_) != CONNECTION_OK) {
    // libpq's message names the host and the reason, never the password.
    std::string message = std::string("postgresql: cannot connect: ") + PQerrorMessage(conn_);
    // The destructor does not run when a constructor throws, so the handle is freed here, after
    // its message has been copied.
    PQfinish(conn_);
    throw StoreError(message);
  }
  // Notices ("relation already exists, skipping") are not the operator's concern.
  PQsetNoticeProcessor(conn_, [](void*, const char*) {}, nullptr);
}

PostgresConnection::~PostgresConnection() { PQfinish(conn_); }

void PostgresConnection::ensure_open() {
  // This is libpq's local view of the connection; no round trip to the server is made.
  if (PQstatus(conn_) == CONNECTION_OK) return;
  PQreset(conn_);
  // The new session knows none of the old names, so keeping them would make run execute statements
  // that do not exist. Numbering starts again at s1.
  prepared_.clear();
  if (PQstatus(conn_) != CONNECTION_OK) {
    throw StoreError(std::string("postgresql: connection lost: ") + PQerrorMessage(conn_));
  }
}

void PostgresConnection::execute_script(const std::string& sql) {
  // PQexec takes several statements in one string, stops at the first that fails and returns the
  // last result, so one check covers the script.
  Result(PQexec(conn_, sql.c_str())).check("");
}

PostgresConnection::Result PostgresConnection::run(std::string_view sql,
                                                   std::span<const SqlValue> params) {
  auto found = prepared_.find(sql);
  // The name comes from the cache size: with two statements prepared, the next is s3. The entry is
  // added only after preparing succeeded, so a failure leaves no name behind that the server does
  // not know.
  if (found == prepared_.end()) {
    std::string name = "s";
    name += std::to_string(prepared_.size() + 1);
    const std::string text(sql);
    Result(PQprepare(conn_, name.c_str(), text.c_str(), 0, nullptr)).check("prepare: ");
    found = prepared_.emplace(text, name).first;
  }
  const auto texts = param_texts(params);
  const auto values = param_pointers(texts);
  Result result(PQexecPrepared(conn_, found->second.c_str(), static_cast<int>(values.size()),
                               values.data(), nullptr, nullptr, 0));
  result.check("");
  return result;
}

std::int64_t PostgresConnection::run_statement(std::string_view sql,
                                               std::span<const SqlValue> params) {
  return run(sql, params).changed();
}

void PostgresConnection::run_query(std::string_view sql, std::span<const SqlValue> params,
                                   const std::function<void(const SqlRow&)>& each) {
  auto result = run(sql, params);
  // The whole result is in memory by now, so if `each` throws, nothing is left to read from the
  // connection.
  for (result.at = 0; result.at < result.rows(); ++result.at) each(result);
}

void PostgresConnection::run_query_in_pages(std::string_view sql,
                                            std::span<const SqlValue> params,
                                            const std::function<void(const SqlRow&)>& each) {
  const std::string text(sql);
  const auto texts = param_texts(params);
  const auto values = param_pointers(texts);
  // Single-row mode has to be chosen right after sending, before the first PQgetResult.
  if (PQsendQueryParams(conn_, text.c_str(), static_cast<int>(values.size()), nullptr,
                        values.data(), nullptr, nullptr, 0) == 0 ||
      PQsetSingleRowMode(conn_) == 0) {
    throw StoreError(std::string("postgresql: ") + PQerrorMessage(conn_));
  }
  std::exception_ptr stopped;
  std::string failure;
  // Must run until libpq answers null; before that the connection is still busy and would refuse
  // the next command.
  while (PGresult* next = PQgetResult(conn_)) {
    Result result(next);
    const auto status = PQresultStatus(next);
    if (status == PGRES_SINGLE_TUPLE) {
      if (stopped) continue;
      try {
        each(result);
      } catch (...) {
        // The rest of the result is not wanted: the server stops sending it, and what is
        // already under way is read and dropped, so the connection stays usable.
        stopped = std::current_exception();
        if (PGcancel* cancel = PQgetCancel(conn_)) {
          char ignored[256];
          PQcancel(cancel, ignored, sizeof ignored);
          PQfreeCancel(cancel);
        }
      }
    } else if (status != PGRES_TUPLES_OK && failure.empty()) {
      // The first error is kept. A cancelled query also ends with an error here, but the visitor's
      // own exception is rethrown ahead of it.
      failure = std::string("postgresql: ") + PQresultErrorMessage(next);
    }
  }
  if (stopped) std::rethrow_exception(stopped);
  if (!failure.empty()) throw StoreError(failure);
}

std::int64_t PostgresConnection::run_alone(TransactionKind, std::string_view sql,
                                           std::span<const SqlValue> params) {
  return run_statement(sql, params);
}

void PostgresConnection::begin(TransactionKind kind) {
  // A read sees one snapshot for all its statements.
  execute_script(kind == TransactionKind::read ? "BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY"
                                               : statements::kBegin);
  // The lock taken below belongs to the transaction, so commit or rollback releases it.
  if (kind != TransactionKind::schema_change) return;
  try {
    // One migrating process at a time; the others wait here and then find the steps applied.
    execute_script("SELECT pg_advisory_xact_lock(7360253)");
  } catch (...) {
    // When begin throws, the Transaction was never fully constructed and its destructor will not
    // run, so the open transaction is ended here.
    rollback();
    throw;
  }
}

void PostgresConnection::commit() { execute_script(statements::kCommit); }

// Called from Transaction's destructor, possibly while another exception is under way, so failures
// are swallowed.
void PostgresConnection::rollback() noexcept {
  try {
    execute_script(statements::kRollback);
  } catch (...) {
  }
}

}  // namespace vessamo::store
