#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "store/sql_connection.hpp"

struct sqlite3;

namespace vessamo::store {

// One SQLite connection in WAL mode, with every statement prepared once and kept. Not for
// concurrent use: the store serialises calls.
class SqliteConnection final : public SqlConnection {
 public:
  enum class Access { read_write, read_only };
  // `path` is a file name, or ":memory:" for a private in-memory database. A read-only
  // connection is for a database a read-write one has set up.
  explicit SqliteConnection(const std::string& path, Access access = Access::read_write);
  ~SqliteConnection() override;
  SqliteConnection(const SqliteConnection&) = delete;
  SqliteConnection& operator=(const SqliteConnection&) = delete;

  void begin(TransactionKind kind) override;
  void commit() override;
  void rollback() noexcept override;
  void execute_script(const std::string& sql) override;

  // Calls `on_commit` with the log's size in pages after each commit of this connection,
  // instead of SQLite checkpointing on the committing thread once the log reaches 1000
  // pages. A private in-memory database has no log and never calls it.
  void watch_log(std::function<void(int pages)> on_commit);
  // Copies what the log holds into the database file as far as readers allow, without
  // waiting for anyone. Once all of it is copied, the next write starts the log over.
  void checkpoint();

  class Statement;

 protected:
  std::int64_t run_statement(std::string_view sql, std::span<const SqlValue> params) override;
  void run_query(std::string_view sql, std::span<const SqlValue> params,
                 const std::function<void(const SqlRow&)>& each) override;

 private:
  Statement& statement(std::string_view sql);
  // Back to synchronous=NORMAL after a durable transaction ends, however it ends.
  void end_durable() noexcept;
  // Throws StoreReplacedError when the path no longer names the file this connection has
  // open (removed, or replaced by another file).
  void check_file_in_place();

  sqlite3* db_ = nullptr;
  // Keyed by the statement's text as written for both engines.
  std::map<std::string, std::unique_ptr<Statement>, std::less<>> statements_;
  std::function<void(int pages)> on_log_commit_;
  bool durable_ = false;
  // Set once the file was found removed or replaced; never cleared.
  bool file_lost_ = false;
};

}  // namespace vessamo::store
