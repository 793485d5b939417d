/*
 * Builds records from result rows purely by column position, so a select list and its decoder have
 * to change together. Columns that may be NULL go through the optional readers, which keep a
 * missing value apart from an empty text or a zero.
 */
#include "store/row_decoders.hpp"

namespace vessamo::store::row_decoders {

DeviceRecord device_from(const SqlRow& row) {
  // Filled by position on both sides: reordering the record's fields matters as much as reordering
  // the columns.
  return {row.text(0), row.integer(1), row.integer(2)};
}

EventRecord event_from(const SqlRow& row, const std::string& device_id) {
  EventRecord e;
  // Comes from the caller, who selected by it, so column 0 is the event's own id.
  e.device_id = device_id;
  e.id = row.integer(0);
  e.event_type = row.text(1);
  e.work_state = row.text(2);
  e.routine_id = row.text(3);
  e.action_id = row.text(4);
  e.duration_seconds = row.integer(5);
  e.occurred_at = row.text(6);
  e.payload_json = row.text(7);
  e.received_at_ms = row.integer(8);
  return e;
}

DecisionRecord decision_from(const SqlRow& row, const std::string& device_id) {
  DecisionRecord d;
  d.device_id = device_id;
  d.id = row.integer(0);
  d.work_state = row.text(1);
  d.minutes_since_last_break = row.integer(2);
  d.minutes_since_stand = row.integer(3);
  d.snoozes_today = row.integer(4);
  d.completed_today = row.integer(5);
  d.reminder_intensity = row.text(6);
  d.reminders_paused = row.boolean(7);
  d.interrupt_policy = row.text(8);
  // The one decision column the schema allows to be NULL.
  d.recommended_routine_id = row.optional_text(9);
  d.tone = row.text(10);
  d.next_stand_minutes = row.integer(11);
  d.decided_at_ms = row.integer(12);
  return d;
}

ConsentRecord consent_from(const SqlRow& row) {
  return {row.text(0), row.text(1), row.integer(2)};
}

Order order_from(const SqlRow& row) {
  Order o;
  o.id = row.text(0);
  o.out_trade_no = row.text(1);
  o.provider = row.text(2);
  o.gateway = row.text(3);
  o.customer_id = row.text(4);
  o.package_code = row.optional_text(5);
  o.amount_fen = row.integer(6);
  o.points = row.integer(7);
  o.status = row.text(8);
  o.qr_code = row.text(9);
  o.pay_url = row.text(10);
  o.created_at_ms = row.integer(11);
  o.expires_at_ms = row.integer(12);
  // Both this and the trade number may be NULL in the schema, so an order without them decodes to
  // empty optionals.
  o.paid_at_ms = row.optional_integer(13);
  o.gateway_trade_no = row.optional_text(14);
  return o;
}

CallbackLog callback_from(const SqlRow& row) {
  // Columns 0, 1, 4 and 5 are all read as text, so swapping two of them in the select list would
  // still compile and run but misplace the values.
  return {row.text(0), row.text(1), row.integer(2), row.boolean(3), row.text(4), row.text(5)};
}

LedgerEntry ledger_entry_from(const SqlRow& row) {
  return {row.text(0), row.text(1), row.integer(2), row.text(3), row.integer(4)};
}

// A sum over no rows is NULL in SQL, which the PostgreSQL row reads as 0.
std::int64_t first_integer(const SqlRow& row) { return row.integer(0); }

}  // namespace vessamo::store::row_decoders
