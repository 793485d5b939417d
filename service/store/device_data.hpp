#pragma once

#include <string>

#include "store/sql_connection.hpp"
#include "store/store.hpp"

// All that is held about one device id, for privacy export and deletion.
namespace vessamo::store {

// Read from one snapshot, so the four categories agree with each other.
DeviceData export_device(SqlConnection& connection, const std::string& device_id);
// The same snapshot read, row by row, with results fetched a bounded number of rows at a
// time.
void visit_device(SqlConnection& connection, const std::string& device_id,
                  DeviceDataVisitor& visitor);

// The most rows one deletion batch removes: small enough that a batch holds writers up
// for milliseconds, large enough that a million rows take few transactions.
inline constexpr std::int64_t kDeleteBatchRows = 5000;
// One batch of `statement` (kDeleteEventsBatch or kDeleteDecisionsBatch) in a durable
// transaction of its own; answers the rows removed, fewer than kDeleteBatchRows when none
// are left.
std::int64_t delete_batch(SqlConnection& connection, std::string_view statement,
                          const std::string& device_id);
// What is left of the device's rows, its consents and its record, in one durable
// transaction; the counts of the rows removed are added to `counts`; orders, callback logs and
// the ledger stay: fulfilment and accounting need them.
void delete_device_record(SqlConnection& connection, const std::string& device_id,
                          DeleteCounts& counts);

}  // namespace vessamo::store
