// Fills the service's storage with many rows of one device directly in SQL (the sqlite3
// tool or psql), far faster than over HTTP, for the large-export tests and benchmark.
import { execFileSync } from "node:child_process";
import { readFileSync } from "node:fs";

const OCCURRED_AT = "2026-06-16 08:05:09";
const RECEIVED_MS = 1781597109000;

function eventsSelect(deviceId, count, series) {
  return `SELECT '${deviceId}', 'routine_completed', 'focused_working', 'stand-break', 'stand_reach_001', i % 45,
    '${OCCURRED_AT}', '{"seq":' || i || '}', ${RECEIVED_MS} + i FROM ${series(count)}`;
}

function decisionsSelect(deviceId, count, series, boolean) {
  return `SELECT '${deviceId}', 'focused_working', i % 120, i % 90, 0, 1, 'standard', ${boolean},
    'quiet_prompt', 'focus-reset', 'gentle', 30, ${RECEIVED_MS} + i FROM ${series(count)}`;
}

const EVENT_COLUMNS =
  "device_id, event_type, work_state, routine_id, action_id, duration_seconds, occurred_at, payload, received_at_ms";
const DECISION_COLUMNS =
  "device_id, work_state, minutes_since_last_break, minutes_since_stand, snoozes_today, completed_today, " +
  "reminder_intensity, reminders_paused, interrupt_policy, recommended_routine_id, tone, next_stand_minutes, decided_at_ms";

/** `events` events and `decisions` decisions of `deviceId` in the SQLite file `dbPath`. */
export function fillSqlite(dbPath, deviceId, events, decisions) {
  const series = (n) => `(WITH RECURSIVE s(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM s WHERE i < ${n}) SELECT i FROM s)`;
  const sql = `BEGIN;
INSERT INTO events (${EVENT_COLUMNS}) ${eventsSelect(deviceId, events, series)};
INSERT INTO decisions (${DECISION_COLUMNS}) ${decisionsSelect(deviceId, decisions, series, 0)};
COMMIT;`;
  execFileSync("sqlite3", [dbPath], { input: sql });
}

/** The same on PostgreSQL at `url`. */
export function fillPostgres(url, deviceId, events, decisions) {
  const series = (n) => `generate_series(1, ${n}) AS s(i)`;
  const sql = `BEGIN;
INSERT INTO events (${EVENT_COLUMNS}) ${eventsSelect(deviceId, events, series)};
INSERT INTO decisions (${DECISION_COLUMNS}) ${decisionsSelect(deviceId, decisions, series, "false")};
COMMIT;`;
  execFileSync("psql", ["-q", "-v", "ON_ERROR_STOP=1", url], { input: sql });
}

/** Resident and peak resident memory of a process, in MiB. */
export function memoryOf(pid) {
  const status = readFileSync(`/proc/${pid}/status`, "utf8");
  const kib = (name) => Number(new RegExp(`^${name}:\\s+(\\d+) kB`, "m").exec(status)[1]);
  return { rss: kib("VmRSS") / 1024, peak: kib("VmHWM") / 1024 };
}

/** CPU time (user + system) a process has used so far, in seconds. */
export function cpuSecondsOf(pid) {
  const fields = readFileSync(`/proc/${pid}/stat`, "utf8").split(") ")[1].split(" ");
  // utime and stime are fields 14 and 15 of the whole line; 12 and 13 after the name.
  return (Number(fields[11]) + Number(fields[12])) / 100;
}
