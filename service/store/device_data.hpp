#pragma once

#include <string>

#include "store/sql_connection.hpp"
#include "store/store.hpp"

// All that is held about one device id, for privacy export and deletion. Each opens its own
// transaction.
namespace vessamo::store {

// Read from one snapshot, so the four categories agree with each other.
DeviceData export_device(SqlConnection& connection, const std::string& device_id);
// Orders, callback logs and the ledger stay: fulfilment and accounting need them.
DeleteCounts delete_device(SqlConnection& connection, const std::string& device_id);

}  // namespace vessamo::store
