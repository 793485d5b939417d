#pragma once

#include <memory>
#include <string>

#include "config/settings.hpp"
#include "store/store.hpp"

namespace vessamo::store {

// PostgreSQL when a database URL is set; otherwise the embedded SQLite file in the data
// directory (created, private to the user). `description` says which, without secrets.
std::unique_ptr<Store> open_store(const config::Settings& settings, std::string& description);

}  // namespace vessamo::store
