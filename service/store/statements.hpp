#pragma once

#include <array>
#include <cstddef>
#include <string_view>

// Every statement the store runs, written once for both engines. Parameters are $1, $2, ...
// (SQLite's connection renders them as ?1, ?2, ...); values are always bound, never
// written into the text. A statement's row decoder reads its columns in the order listed.
namespace vessamo::store::statements {

// Statement text joined from parts at compile time, so a column list is written once.
template <std::size_t Length>
struct JoinedSql {
  std::array<char, Length + 1> chars{};  // with a closing NUL for C interfaces
  constexpr operator std::string_view() const { return {chars.data(), Length}; }
};

template <std::size_t Size>
constexpr std::string_view sql_part(const char (&part)[Size]) {
  return {part, Size - 1};
}
template <std::size_t Length>
constexpr std::string_view sql_part(const JoinedSql<Length>& part) {
  return part;
}

template <typename Part>
inline constexpr std::size_t kSqlPartLength = 0;
template <std::size_t Size>
inline constexpr std::size_t kSqlPartLength<char[Size]> = Size - 1;
template <std::size_t Length>
inline constexpr std::size_t kSqlPartLength<JoinedSql<Length>> = Length;

template <typename... Parts>
constexpr auto join(const Parts&... parts) {
  JoinedSql<(kSqlPartLength<Parts> + ...)> joined;
  std::size_t at = 0;
  for (const std::string_view part : {sql_part(parts)...}) {
    for (const char c : part) joined.chars[at++] = c;
  }
  return joined;
}

// --- transaction control; what else a kind of transaction needs is the engine's own

inline constexpr char kBegin[] = "BEGIN";
inline constexpr char kCommit[] = "COMMIT";
inline constexpr char kRollback[] = "ROLLBACK";

// --- schema bookkeeping (${INT} is the engine's 64-bit integer, as in schema.hpp)

inline constexpr char kCreateSchemaSteps[] =
    "CREATE TABLE IF NOT EXISTS schema_steps (step ${INT} PRIMARY KEY, applied_at_ms ${INT})";
inline constexpr char kSchemaStepApplied[] = "SELECT 1 FROM schema_steps WHERE step = $1";
inline constexpr char kRecordSchemaStep[] =
    "INSERT INTO schema_steps (step, applied_at_ms) VALUES ($1, $2)";

// --- health records

// last_seen_ms only moves forward: records may arrive out of order.
inline constexpr char kTouchDevice[] =
    "INSERT INTO devices (device_id, first_seen_ms, last_seen_ms) VALUES ($1, $2, $2) "
    "ON CONFLICT (device_id) DO UPDATE SET last_seen_ms = excluded.last_seen_ms "
    "WHERE excluded.last_seen_ms > devices.last_seen_ms";
inline constexpr char kInsertDecision[] =
    "INSERT INTO decisions (device_id, work_state, minutes_since_last_break, minutes_since_stand, "
    "snoozes_today, completed_today, reminder_intensity, reminders_paused, interrupt_policy, "
    "recommended_routine_id, tone, next_stand_minutes, decided_at_ms) "
    "VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9, $10, $11, $12, $13) RETURNING id";
// The first event a device reports is its consent to syncing; later ones keep that date.
inline constexpr char kInsertSyncConsent[] =
    "INSERT INTO consents (device_id, kind, source, granted_at_ms) "
    "VALUES ($1, 'event_sync', 'first_event_report', $2) ON CONFLICT (device_id, kind) DO NOTHING";
inline constexpr char kInsertEvent[] =
    "INSERT INTO events (device_id, event_type, work_state, routine_id, action_id, "
    "duration_seconds, occurred_at, payload, received_at_ms) "
    "VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9) RETURNING id";

// --- one device's data, for export and deletion

inline constexpr char kDeviceOf[] =
    "SELECT device_id, first_seen_ms, last_seen_ms FROM devices WHERE device_id = $1";
inline constexpr char kEventsOf[] =
    "SELECT id, event_type, work_state, routine_id, action_id, duration_seconds, occurred_at, "
    "payload, received_at_ms FROM events WHERE device_id = $1 ORDER BY id";
inline constexpr char kDecisionsOf[] =
    "SELECT id, work_state, minutes_since_last_break, minutes_since_stand, snoozes_today, "
    "completed_today, reminder_intensity, reminders_paused, interrupt_policy, "
    "recommended_routine_id, tone, next_stand_minutes, decided_at_ms FROM decisions "
    "WHERE device_id = $1 ORDER BY id";
inline constexpr char kConsentsOf[] =
    "SELECT kind, source, granted_at_ms FROM consents WHERE device_id = $1 ORDER BY kind";
inline constexpr char kDeleteEventsOf[] = "DELETE FROM events WHERE device_id = $1";
inline constexpr char kDeleteDecisionsOf[] = "DELETE FROM decisions WHERE device_id = $1";
// $2: the most rows one batch removes.
inline constexpr char kDeleteEventsBatch[] =
    "DELETE FROM events WHERE id IN (SELECT id FROM events WHERE device_id = $1 LIMIT $2)";
inline constexpr char kDeleteDecisionsBatch[] =
    "DELETE FROM decisions WHERE id IN (SELECT id FROM decisions WHERE device_id = $1 LIMIT $2)";
inline constexpr char kDeleteConsentsOf[] = "DELETE FROM consents WHERE device_id = $1";
inline constexpr char kDeleteDevice[] = "DELETE FROM devices WHERE device_id = $1";

// --- orders

inline constexpr char kInsertOrder[] =
    "INSERT INTO orders (id, out_trade_no, provider, gateway, customer_id, package_code, "
    "amount_fen, points, status, qr_code, pay_url, created_at_ms, expires_at_ms, paid_at_ms, "
    "gateway_trade_no) VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9, $10, $11, $12, $13, $14, $15)";
inline constexpr char kAttachGatewayResult[] =
    "UPDATE orders SET qr_code = $1, pay_url = $2 WHERE id = $3";
inline constexpr char kCloseOrder[] =
    "UPDATE orders SET status = 'closed' WHERE id = $1 AND status = 'pending'";
inline constexpr char kExpireOrderIfDue[] =
    "UPDATE orders SET status = 'expired' WHERE id = $1 AND status = 'pending' "
    "AND expires_at_ms <= $2";

inline constexpr char kSelectOrder[] =
    "SELECT id, out_trade_no, provider, gateway, customer_id, package_code, amount_fen, points, "
    "status, qr_code, pay_url, created_at_ms, expires_at_ms, paid_at_ms, gateway_trade_no "
    "FROM orders";
inline constexpr auto kOrderById = join(kSelectOrder, " WHERE id = $1");
inline constexpr auto kOrderByOutTradeNo = join(kSelectOrder, " WHERE out_trade_no = $1");
// The row lock makes concurrent repeats of one callback wait for each other. SQLite has no
// row locks and drops the clause: its write transaction holds the whole database.
inline constexpr auto kOrderByOutTradeNoForUpdate = join(kOrderByOutTradeNo, " FOR UPDATE");
inline constexpr auto kOrdersOfCustomer =
    join(kSelectOrder, " WHERE customer_id = $1 ORDER BY created_at_ms, id");
inline constexpr char kPendingOrdersOf[] =
    "SELECT COUNT(*), MIN(expires_at_ms) FROM orders "
    "WHERE customer_id = $1 AND status = 'pending' AND expires_at_ms > $2";

// --- crediting

// Only an order not yet paid moves; a repeated notice changes no row.
inline constexpr char kMarkOrderPaid[] =
    "UPDATE orders SET status = 'paid', paid_at_ms = $1, gateway_trade_no = $2 "
    "WHERE id = $3 AND status <> 'paid'";
inline constexpr char kInsertLedgerEntry[] =
    "INSERT INTO ledger (customer_id, entry_key, points, order_id, created_at_ms) "
    "VALUES ($1, $2, $3, $4, $5)";
inline constexpr char kInsertCallback[] =
    "INSERT INTO payment_callbacks (gateway, out_trade_no, received_at_ms, verified, outcome, "
    "body_sha256) VALUES ($1, $2, $3, $4, $5, $6)";
inline constexpr char kCallbacksFor[] =
    "SELECT gateway, out_trade_no, received_at_ms, verified, outcome, body_sha256 "
    "FROM payment_callbacks WHERE out_trade_no = $1 ORDER BY id";
inline constexpr char kBalanceOf[] =
    "SELECT COALESCE(SUM(points), 0) FROM ledger WHERE customer_id = $1";
inline constexpr char kLedgerEntriesOf[] =
    "SELECT customer_id, entry_key, points, order_id, created_at_ms FROM ledger "
    "WHERE customer_id = $1 ORDER BY id";

}  // namespace vessamo::store::statements
