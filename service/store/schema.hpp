/*
 * Holds the table definitions as templates and fills in the column types of one engine. The
 * migration renders each step that is due and runs the result as a script. Some constraints here
 * carry rules the rest of the store depends on, such as the unique ledger key that limits an order
 * to one credit.
 */
#pragma once

#include <string>
#include <string_view>

// Schema steps shared by both engines, applied in order; a step is never edited once
// released, a change is a new step. ${ID}, ${INT} and ${BOOL} stand for the engine's
// row id, 64-bit integer and boolean types.
namespace vessamo::store::schema {

// No table refers to another by a foreign key: events and decisions can exist without a device
// row, and deleting a device removes nothing else, so each table has to be cleared by its own
// statement. Orders with an amount or points of 0 or less are refused by the database itself.
inline constexpr const char* kSteps[] = {
    R"sql(
CREATE TABLE devices (
  device_id TEXT PRIMARY KEY,
  first_seen_ms ${INT} NOT NULL,
  last_seen_ms ${INT} NOT NULL
);
CREATE TABLE events (
  id ${ID} PRIMARY KEY,
  device_id TEXT NOT NULL,
  event_type TEXT NOT NULL,
  work_state TEXT NOT NULL,
  routine_id TEXT NOT NULL,
  action_id TEXT NOT NULL,
  duration_seconds ${INT} NOT NULL,
  occurred_at TEXT NOT NULL,
  payload TEXT NOT NULL,
  received_at_ms ${INT} NOT NULL
);
CREATE INDEX events_by_device ON events (device_id);
CREATE TABLE decisions (
  id ${ID} PRIMARY KEY,
  device_id TEXT NOT NULL,
  work_state TEXT NOT NULL,
  minutes_since_last_break ${INT} NOT NULL,
  minutes_since_stand ${INT} NOT NULL,
  snoozes_today ${INT} NOT NULL,
  completed_today ${INT} NOT NULL,
  reminder_intensity TEXT NOT NULL,
  reminders_paused ${BOOL} NOT NULL,
  interrupt_policy TEXT NOT NULL,
  recommended_routine_id TEXT,
  tone TEXT NOT NULL,
  next_stand_minutes ${INT} NOT NULL,
  decided_at_ms ${INT} NOT NULL
);
CREATE INDEX decisions_by_device ON decisions (device_id);
CREATE TABLE consents (
  device_id TEXT NOT NULL,
  kind TEXT NOT NULL,
  source TEXT NOT NULL,
  granted_at_ms ${INT} NOT NULL,
  PRIMARY KEY (device_id, kind)
);
CREATE TABLE orders (
  id TEXT PRIMARY KEY,
  out_trade_no TEXT NOT NULL UNIQUE,
  provider TEXT NOT NULL,
  gateway TEXT NOT NULL,
  customer_id TEXT NOT NULL,
  package_code TEXT,
  amount_fen ${INT} NOT NULL CHECK (amount_fen > 0),
  points ${INT} NOT NULL CHECK (points > 0),
  status TEXT NOT NULL,
  qr_code TEXT NOT NULL DEFAULT '',
  pay_url TEXT NOT NULL DEFAULT '',
  created_at_ms ${INT} NOT NULL,
  expires_at_ms ${INT} NOT NULL,
  paid_at_ms ${INT},
  gateway_trade_no TEXT
);
CREATE INDEX orders_by_customer ON orders (customer_id);
CREATE TABLE payment_callbacks (
  id ${ID} PRIMARY KEY,
  gateway TEXT NOT NULL,
  out_trade_no TEXT NOT NULL,
  received_at_ms ${INT} NOT NULL,
  verified ${BOOL} NOT NULL,
  outcome TEXT NOT NULL,
  body_sha256 TEXT NOT NULL
);
CREATE INDEX payment_callbacks_by_order ON payment_callbacks (out_trade_no);
CREATE TABLE ledger (
  id ${ID} PRIMARY KEY,
  customer_id TEXT NOT NULL,
  entry_key TEXT NOT NULL UNIQUE,
  points ${INT} NOT NULL,
  order_id TEXT NOT NULL,
  created_at_ms ${INT} NOT NULL
);
CREATE INDEX ledger_by_customer ON ledger (customer_id);
)sql",
};

// The members are views, so the text behind them must outlive the render call; string literals do.
// PostgresStore fills them by position, so their order matters.
struct Types {
  // Has to be a type that generates its own values: inserting an event or a decision passes no id
  // and reads the new one back.
  std::string_view id;
  std::string_view integer;
  std::string_view boolean;
};

// With BIGINT as the integer type, "last_seen_ms ${INT} NOT NULL" becomes "last_seen_ms BIGINT NOT
// NULL". An unknown placeholder is copied unchanged.
inline std::string render(std::string_view step, const Types& types) {
  std::string out;
  // Each branch moves `i` itself, by the length of what it consumed, and the inserted type name is
  // not scanned again.
  for (std::size_t i = 0; i < step.size();) {
    // Near the end substr gives a shorter piece, which simply does not match. The length compared
    // and the step below must both equal the placeholder's length, here 5.
    if (step.substr(i, 5) == "${ID}") {
      out += types.id;
      i += 5;
    } else if (step.substr(i, 6) == "${INT}") {
      out += types.integer;
      i += 6;
    } else if (step.substr(i, 7) == "${BOOL}") {
      out += types.boolean;
      i += 7;
    } else {
      // Everything else, including a lone dollar sign, is copied one character at a time.
      out += step[i++];
    }
  }
  return out;
}

}  // namespace vessamo::store::schema
