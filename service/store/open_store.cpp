/*
 * Picks the storage engine from the settings, prepares the data directory if the embedded one is
 * used, and hands back the opened store.
 */
#include "store/open_store.hpp"

#include <filesystem>

#include "store/postgres/postgres_store.hpp"
#include "store/sqlite/sqlite_store.hpp"

namespace vessamo::store {

std::unique_ptr<Store> open_store(const config::Settings& settings, std::string& description) {
  if (!settings.database_url.empty()) {
    // Names the setting rather than its value, since a database URL can hold a password. It is
    // filled in before the store is built, so it is there even if connecting throws.
    description = "postgresql (VESSAMO_DATABASE_URL), pool of " +
                  std::to_string(settings.database_pool);
    return std::make_unique<PostgresStore>(settings.database_url, settings.database_pool);
  }
  namespace fs = std::filesystem;
  const fs::path dir(settings.data_dir);
  std::error_code error;
  // Only a directory made here has its permissions set; an existing one keeps its own.
  if (!fs::exists(dir, error)) {
    fs::create_directories(dir, error);
    if (error) throw StoreError("cannot create the data directory " + dir.string() + ": " + error.message());
    // Health records and orders are nobody else's business on this machine.
    fs::permissions(dir, fs::perms::owner_all, fs::perm_options::replace, error);
  }
  const fs::path file = dir / "vessamo-service.sqlite3";
  description = "sqlite " + file.string();
  return std::make_unique<SqliteStore>(file.string());
}

}  // namespace vessamo::store
