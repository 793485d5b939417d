#pragma once

#include <cstdint>
#include <string>

#include "store/sql_connection.hpp"
#include "store/store.hpp"

// Decisions and events as devices report them. Each call writes inside a transaction the
// caller has opened, so an engine can commit several records together.
namespace vessamo::store {

// Records the device, or moves its last-seen time forward.
void touch_device(SqlConnection& connection, const std::string& device_id, std::int64_t seen_at_ms);
// Sets the decision's id.
void insert_decision(SqlConnection& connection, DecisionRecord& decision);
// With the sync consent the first event of a device implies, unless the caller knows it is
// stored already; sets the event's id.
void insert_event(SqlConnection& connection, EventRecord& event, bool with_consent = true);

}  // namespace vessamo::store
