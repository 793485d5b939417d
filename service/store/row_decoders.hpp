#pragma once

#include <string>

#include "store/sql_connection.hpp"
#include "store/store.hpp"

// Records from result rows; each reads the columns in the order its statement in
// statements.hpp lists them.
namespace vessamo::store::row_decoders {

DeviceRecord device_from(const SqlRow& row);                               // kDeviceOf
EventRecord event_from(const SqlRow& row, const std::string& device_id);  // kEventsOf
DecisionRecord decision_from(const SqlRow& row, const std::string& device_id);  // kDecisionsOf
ConsentRecord consent_from(const SqlRow& row);                                  // kConsentsOf
Order order_from(const SqlRow& row);                                            // kSelectOrder
CallbackLog callback_from(const SqlRow& row);                                   // kCallbacksFor
LedgerEntry ledger_entry_from(const SqlRow& row);                               // kLedgerEntriesOf
// The first column as a number: ids from RETURNING, sums.
std::int64_t first_integer(const SqlRow& row);

}  // namespace vessamo::store::row_decoders
