#include "store/sqlite/sqlite_connection.hpp"

#include <sqlite3.h>

#include <cctype>
#include <iostream>

#include "store/statements.hpp"
#include "store/store.hpp"

namespace vessamo::store {
namespace {

// Commits survive a crash of the service; a durable transaction switches to FULL while it
// runs, so that its commit also survives a power loss.
constexpr char kNormalSync[] = "PRAGMA synchronous=NORMAL";

std::string error_text(sqlite3* db, const char* what) {
  return std::string("sqlite: ") + what + ": " + (db ? sqlite3_errmsg(db) : "no database");
}

// The shared statement text in SQLite's words: $N becomes ?N (SQLite would number "$N"
// parameters by first appearance, not by N), and a closing FOR UPDATE goes, since a write
// transaction here already holds the whole database.
constexpr std::string_view kReturningId = " RETURNING id";

// A plain insert answering the new row's id, which is its row id: SQLite tells that id
// without RETURNING, which would first gather the answer in a temporary table of its own.
bool returns_only_row_id(std::string_view sql) {
  return sql.starts_with("INSERT INTO ") && sql.ends_with(kReturningId) &&
         sql.find("ON CONFLICT") == std::string_view::npos;
}

std::string sqlite_text(std::string_view sql) {
  constexpr std::string_view kRowLock = " FOR UPDATE";
  if (sql.ends_with(kRowLock)) sql.remove_suffix(kRowLock.size());
  if (returns_only_row_id(sql)) sql.remove_suffix(kReturningId.size());
  std::string text(sql);
  bool quoted = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\'') quoted = !quoted;
    if (!quoted && text[i] == '$' && i + 1 < text.size() &&
        std::isdigit(static_cast<unsigned char>(text[i + 1]))) {
      text[i] = '?';
    }
  }
  return text;
}

}  // namespace

// A prepared statement, kept for the life of the connection and reset after each use.
class SqliteConnection::Statement final : public SqlRow {
 public:
  Statement(sqlite3* db, const std::string& sql, bool row_id_only)
      : db_(db), row_id_only_(row_id_only) {
    if (sqlite3_prepare_v3(db, sql.c_str(), -1, SQLITE_PREPARE_PERSISTENT, &stmt_, nullptr) !=
        SQLITE_OK) {
      throw StoreError(error_text(db, "prepare"));
    }
  }
  ~Statement() { sqlite3_finalize(stmt_); }
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  void bind(std::span<const SqlValue> params) {
    int index = 0;
    for (const auto& param : params) {
      ++index;
      const auto& value = param.value();
      int rc = SQLITE_OK;
      if (const auto* number = std::get_if<std::int64_t>(&value)) {
        rc = sqlite3_bind_int64(stmt_, index, *number);
      } else if (const auto* flag = std::get_if<bool>(&value)) {
        rc = sqlite3_bind_int64(stmt_, index, *flag ? 1 : 0);
      } else if (const auto* text = std::get_if<std::string_view>(&value)) {
        // Not copied: the text outlives the statement's use, which ends with reset().
        rc = sqlite3_bind_text(stmt_, index, text->data(), static_cast<int>(text->size()),
                               SQLITE_STATIC);
      } else {
        rc = sqlite3_bind_null(stmt_, index);
      }
      if (rc != SQLITE_OK) throw StoreError(error_text(db_, "bind"));
    }
  }

  // True while a row is available.
  bool step() {
    const int rc = sqlite3_step(stmt_);
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) return false;
    throw StoreError(error_text(db_, "step"));
  }
  void reset() {
    sqlite3_reset(stmt_);
    sqlite3_clear_bindings(stmt_);
  }

  std::string text(int column) const override {
    const auto* data = sqlite3_column_text(stmt_, column);
    return data ? std::string(reinterpret_cast<const char*>(data),
                              static_cast<std::size_t>(sqlite3_column_bytes(stmt_, column)))
                : std::string();
  }
  std::int64_t integer(int column) const override { return sqlite3_column_int64(stmt_, column); }
  bool boolean(int column) const override { return integer(column) != 0; }
  bool is_null(int column) const override {
    return sqlite3_column_type(stmt_, column) == SQLITE_NULL;
  }
  // An insert whose one answer, the new row's id, is read from the connection.
  bool row_id_only() const { return row_id_only_; }

 private:
  sqlite3* db_;
  bool row_id_only_;
  sqlite3_stmt* stmt_ = nullptr;
};

namespace {

// The id of the row an insert added, as the one row its RETURNING id would have answered.
class RowIdRow final : public SqlRow {
 public:
  explicit RowIdRow(std::int64_t id) : id_(id) {}
  std::string text(int) const override { return std::to_string(id_); }
  std::int64_t integer(int) const override { return id_; }
  bool boolean(int) const override { return id_ != 0; }
  bool is_null(int) const override { return false; }

 private:
  std::int64_t id_;
};

// A statement bound for one use, reset however the scope is left.
class BoundStatement {
 public:
  BoundStatement(SqliteConnection::Statement& statement, std::span<const SqlValue> params)
      : statement_(statement) {
    statement_.bind(params);
  }
  ~BoundStatement() { statement_.reset(); }
  BoundStatement(const BoundStatement&) = delete;
  BoundStatement& operator=(const BoundStatement&) = delete;
  SqliteConnection::Statement* operator->() { return &statement_; }

 private:
  SqliteConnection::Statement& statement_;
};

}  // namespace

SqliteConnection::SqliteConnection(const std::string& path, Access access) {
  const int flags = access == Access::read_only
                        ? SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX
                        : SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX;
  if (sqlite3_open_v2(path.c_str(), &db_, flags, nullptr) != SQLITE_OK) {
    const std::string message = error_text(db_, "open");
    sqlite3_close(db_);
    db_ = nullptr;
    throw StoreError(message);
  }
  sqlite3_extended_result_codes(db_, 1);
  // Another process holding the file (a backup) is waited for.
  sqlite3_busy_timeout(db_, 5000);
  if (access == Access::read_only) return;
  try {
    // Not in exclusive locking mode: a reader of its own (an export) reads from a snapshot
    // while this connection goes on writing.
    execute_script("PRAGMA journal_mode=WAL");
    execute_script(kNormalSync);
    execute_script("PRAGMA foreign_keys=ON");
  } catch (...) {
    sqlite3_close(db_);
    throw;
  }
}

SqliteConnection::~SqliteConnection() {
  statements_.clear();
  sqlite3_close(db_);
}

void SqliteConnection::execute_script(const std::string& sql) {
  char* message = nullptr;
  if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &message) != SQLITE_OK) {
    std::string text = std::string("sqlite: ") + (message ? message : "exec failed");
    sqlite3_free(message);
    throw StoreError(text);
  }
}

SqliteConnection::Statement& SqliteConnection::statement(std::string_view sql) {
  auto found = statements_.find(sql);
  if (found == statements_.end()) {
    auto prepared = std::make_unique<Statement>(db_, sqlite_text(sql), returns_only_row_id(sql));
    found = statements_.emplace(std::string(sql), std::move(prepared)).first;
  }
  return *found->second;
}

std::int64_t SqliteConnection::run_statement(std::string_view sql,
                                             std::span<const SqlValue> params) {
  BoundStatement bound(statement(sql), params);
  while (bound->step()) {
  }
  return sqlite3_changes64(db_);
}

void SqliteConnection::run_query(std::string_view sql, std::span<const SqlValue> params,
                                 const std::function<void(const SqlRow&)>& each) {
  auto& prepared = statement(sql);
  BoundStatement bound(prepared, params);
  if (prepared.row_id_only()) {
    while (bound->step()) {
    }
    if (sqlite3_changes64(db_) == 1) each(RowIdRow(sqlite3_last_insert_rowid(db_)));
    return;
  }
  while (bound->step()) each(*bound.operator->());
}

void SqliteConnection::watch_log(std::function<void(int pages)> on_commit) {
  on_log_commit_ = std::move(on_commit);
  sqlite3_wal_hook(
      db_,
      [](void* self, sqlite3*, const char*, int pages) {
        static_cast<SqliteConnection*>(self)->on_log_commit_(pages);
        return SQLITE_OK;
      },
      this);
}

void SqliteConnection::checkpoint() {
  // Busy (another checkpoint under way) or cut short by a reader: the next one goes on.
  sqlite3_wal_checkpoint_v2(db_, "main", SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
}

void SqliteConnection::check_file_in_place() {
  if (!file_lost_) {
    // SQLite compares the open file with what its path names now (one stat).
    int moved = 0;
    if (sqlite3_file_control(db_, "main", SQLITE_FCNTL_HAS_MOVED, &moved) != SQLITE_OK || !moved) {
      return;
    }
    file_lost_ = true;
    std::cerr << "vessamo-service: the database file " << sqlite3_db_filename(db_, "main")
              << " was removed or replaced while the service ran; writes are refused "
                 "until the service is restarted\n";
  }
  throw StoreReplacedError("the database file was removed or replaced under the service");
}

void SqliteConnection::begin(TransactionKind kind) {
  if (kind != TransactionKind::read) check_file_in_place();
  durable_ = kind == TransactionKind::durable_write || kind == TransactionKind::schema_change;
  if (!durable_) {
    // Deferred: this connection is the file's only writer (the service's other connections
    // only read), so no other writer can come between a read and a write.
    run_statement(statements::kBegin, {});
    return;
  }
  run_statement("PRAGMA synchronous=FULL", {});
  try {
    run_statement("BEGIN IMMEDIATE", {});
  } catch (...) {
    end_durable();
    throw;
  }
}

void SqliteConnection::commit() {
  run_statement(statements::kCommit, {});
  end_durable();
}

void SqliteConnection::rollback() noexcept {
  try {
    run_statement(statements::kRollback, {});
  } catch (...) {
  }
  end_durable();
}

void SqliteConnection::end_durable() noexcept {
  if (!durable_) return;
  durable_ = false;
  try {
    run_statement(kNormalSync, {});
  } catch (...) {
  }
}

}  // namespace vessamo::store
