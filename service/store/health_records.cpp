/*
 * Writes what devices report, the last-seen time, decisions and events, through the connection it
 * is given. The two inserts read the new row's id back from the statement and put it into the
 * caller's record, so that record is both input and output.
 */
#include "store/health_records.hpp"

#include "store/row_decoders.hpp"
#include "store/statements.hpp"

namespace vessamo::store {

void touch_device(SqlConnection& connection, const std::string& device_id, std::int64_t seen_at_ms) {
  connection.execute(statements::kTouchDevice, {device_id, seen_at_ms});
}

void insert_decision(SqlConnection& connection, DecisionRecord& d) {
  // The values are bound by position, so their order must match the statement's parameters. If no
  // row comes back, the id becomes 0.
  d.id = connection
             .query_one(statements::kInsertDecision,
                        {d.device_id, d.work_state, d.minutes_since_last_break,
                         d.minutes_since_stand, d.snoozes_today, d.completed_today,
                         d.reminder_intensity, d.reminders_paused, d.interrupt_policy,
                         d.recommended_routine_id, d.tone, d.next_stand_minutes, d.decided_at_ms},
                        row_decoders::first_integer)
             .value_or(0);
}

void insert_event(SqlConnection& connection, EventRecord& e, bool with_consent) {
  // The consent carries the event's receive time and shares its transaction, so both are kept or
  // neither is.
  if (with_consent) connection.execute(statements::kInsertSyncConsent, {e.device_id, e.received_at_ms});
  e.id = connection
             .query_one(statements::kInsertEvent,
                        {e.device_id, e.event_type, e.work_state, e.routine_id, e.action_id,
                         e.duration_seconds, e.occurred_at, e.payload_json, e.received_at_ms},
                        row_decoders::first_integer)
             .value_or(0);
}

}  // namespace vessamo::store
