#!/usr/bin/env bash
# Throughput and latency of POST /api/decision and POST /api/events with wrk on loopback,
# at 16 and 64 connections, for the service (embedded SQLite, every request committed)
# against a Node.js `http` server doing the same JSON work without storing anything.
# Prints one table; BENCH_DURATION (default 10s) sets the length of each run and
# BENCH_ROUNDS (default 3) how often each pairing runs. Then the same
# writes at 64 connections against a database holding a device with a million rows, and a
# privacy export of that device: rows/s and the service's peak memory.
set -euo pipefail
cd "$(dirname "$0")/.."

duration=${BENCH_DURATION:-10s}
# VESSAMO_SERVICE_BIN names another build, e.g. of main, to compare against in the same session.
service_bin=${VESSAMO_SERVICE_BIN:-build/service/vessamo-service}
command -v wrk >/dev/null || { echo "service-bench: wrk is missing (scripts/install-deps.sh)" >&2; exit 1; }
[ -x "$service_bin" ] || { echo "service-bench: build the service first (make build-service)" >&2; exit 1; }

work=$(mktemp -d)
pids=()
ticks_per_second=$(getconf CLK_TCK)
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT

# Waits for "listening on URL" in a log and prints the URL.
listening_url() {
  for _ in $(seq 100); do
    if url=$(grep -o 'listening on http://[^ ]*' "$1" | head -n 1 | cut -d' ' -f3) && [ -n "$url" ]; then
      echo "$url"
      return 0
    fi
    sleep 0.1
  done
  echo "service-bench: no server came up; see $1" >&2
  cat "$1" >&2
  return 1
}

mkdir -p "$work/dist"
echo '<!doctype html>' >"$work/dist/index.html"
start_service() {
  # One device id posts everything here: the per-device write quotas would answer 429.
  VESSAMO_EVENTS_PER_DEVICE_PER_MINUTE=0 VESSAMO_DECISIONS_PER_DEVICE_PER_MINUTE=0 \
  VESSAMO_PORT=0 VESSAMO_DATA_DIR="$work/data" VESSAMO_DIST_DIR="$work/dist" "$service_bin" >"$work/service.log" 2>&1 &
  service_pid=$!
  pids+=($service_pid)
}
stop_service() {
  kill "$service_pid"
  wait "$service_pid" 2>/dev/null || true
}
start_service
PORT=0 node bench/service-node-baseline.mjs >"$work/node.log" 2>&1 &
node_pid=$!
pids+=($node_pid)
service_url=$(listening_url "$work/service.log")
node_url=$(listening_url "$work/node.log")

# The request bodies every run posts, shared with the other service benchmarks.
cp bench/service-bodies/decision.json bench/service-bodies/events.json "$work/"

# CPU time (user + system, in clock ticks) a process has used so far.
cpu_ticks() { awk '{print $14 + $15}' "/proc/$1/stat"; }

# One wrk run against the server of process `pid`; prints
# "requests/s p50 p99 non-2xx cpu-microseconds-per-request".
run() {
  local url=$1 pid=$2 endpoint=$3 connections=$4 length=$5
  local out before after
  before=$(cpu_ticks "$pid")
  out=$(BODY_FILE="$work/$endpoint.json" wrk -t2 -c"$connections" -d"$length" --latency \
    -s bench/service-post.lua "$url/api/$endpoint")
  after=$(cpu_ticks "$pid")
  local rps p50 p99 bad total cpu
  rps=$(awk '/^Requests\/sec:/ {print $2}' <<<"$out")
  p50=$(awk '$1 == "50%" {print $2}' <<<"$out")
  p99=$(awk '$1 == "99%" {print $2}' <<<"$out")
  bad=$(awk '/Non-2xx or 3xx responses:/ {print $5}' <<<"$out")
  total=$(awk '/requests in/ {print $1}' <<<"$out")
  cpu=$(awk -v t=$((after - before)) -v n="$total" -v hz="$ticks_per_second" \
    'BEGIN { printf "%.0f", t / hz * 1e6 / n }')
  echo "$rps $p50 $p99 ${bad:-0} $cpu"
}

echo "machine: $(nproc) cores; load average before: $(cut -d' ' -f1-3 /proc/loadavg)"
loops=$(grep -o 'with [0-9]* threads' "$work/service.log" | head -n 1 | cut -d' ' -f2)
echo "each run: wrk -t2, $duration, keep-alive; service: SQLite WAL, $loops event loop(s); baseline: node $(node --version), stores nothing"
run "$service_url" "$service_pid" decision 16 2s >/dev/null
run "$node_url" "$node_pid" decision 16 2s >/dev/null

# Each pairing runs `rounds` times, the two servers alternating and taking turns to go
# first: on this 2-core machine one 10 s run of either server moves by a third from one
# run to the next (where the scheduler puts wrk's threads), so the ratio is that of the
# medians.
rounds=${BENCH_ROUNDS:-3}
median() { tr ' ' '\n' | sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
printf '\n%-14s %5s  %-8s %5s %11s %9s %9s %7s %12s\n' endpoint conns server round "requests/s" p50 p99 non-2xx "cpu us/req"
for endpoint in decision events; do
  for connections in 16 64; do
    declare -A rps_of=([service]="" [node]="")
    for round in $(seq "$rounds"); do
      order="service node"
      [ $((round % 2)) = 0 ] && order="node service"
      for server in $order; do
        url=$service_url pid=$service_pid
        [ "$server" = node ] && url=$node_url pid=$node_pid
        read -r rps p50 p99 bad cpu < <(run "$url" "$pid" "$endpoint" "$connections" "$duration")
        rps_of[$server]+=" $rps"
        printf '%-14s %5s  %-8s %5s %11s %9s %9s %7s %12s\n' "/api/$endpoint" "$connections" "$server" "$round" "$rps" "$p50" "$p99" "$bad" "$cpu"
      done
    done
    service_median=$(median <<<"${rps_of[service]# }")
    node_median=$(median <<<"${rps_of[node]# }")
    awk -v s="$service_median" -v n="$node_median" \
      'BEGIN { printf "%-14s %5s  %-8s %5s %11.2f / %.2f = %.2fx\n", "", "", "medians", "", s, n, s / n }'
  done
done
# The same writes against a database that holds a device with a million rows.
big_device=vs_0b0b0b0b0b0b0b0b0b0b0b0b
rows=${BENCH_ROWS:-1000000}
stop_service
node -e "import('./tests/service/support/bulkRows.mjs').then((m) => m.fillSqlite(process.argv[1], process.argv[2], Number(process.argv[3]), 0))" \
  "$work/data/vessamo-service.sqlite3" "$big_device" "$rows"
start_service
service_url=$(listening_url "$work/service.log")
echo
echo "with a device of $rows rows in the database:"
for endpoint in decision events; do
  read -r rps p50 p99 bad cpu < <(run "$service_url" "$service_pid" "$endpoint" 64 "$duration")
  printf '%-14s %5s  %-8s %5s %11s %9s %9s %7s %12s\n' "/api/$endpoint" 64 service - "$rps" "$p50" "$p99" "$bad" "$cpu"
done

# A privacy export of that device, in a fresh process so that its peak memory is the export's.
stop_service
node -e "import('./tests/service/support/bulkRows.mjs').then((m) => m.fillSqlite(process.argv[1], process.argv[2], Number(process.argv[3]), 0))" \
  "$work/data/vessamo-service.sqlite3" "${big_device/0b/0c}" "$rows"
start_service
service_url=$(listening_url "$work/service.log")
rss_kib() { awk -v f="$2" '$1 == f ":" {print $2}' "/proc/$1/status"; }
rss_before=$(rss_kib "$service_pid" VmRSS)
# Prints "bytes seconds" of reading the whole export.
read -r bytes seconds < <(node --input-type=module -e '
  const started = performance.now();
  const response = await fetch(`${process.argv[1]}/api/privacy/export`, {
    method: "POST", headers: { "Content-Type": "application/json" },
    body: JSON.stringify({ anonymous_device_id: process.argv[2] }) });
  if (response.status !== 200) throw new Error(`export answered ${response.status}`);
  let bytes = 0;
  for await (const chunk of response.body) bytes += chunk.length;
  console.log(bytes, (performance.now() - started) / 1000);' \
  "$service_url" "${big_device/0b/0c}")
peak=$(rss_kib "$service_pid" VmHWM)
awk -v r="$rows" -v b="$bytes" -v s="$seconds" -v before="$rss_before" -v peak="$peak" 'BEGIN {
  printf "\nexport of %d rows: %.0f MiB in %.1f s, %.0f rows/s; service RSS %.1f MiB before, peak %.1f MiB\n",
    r, b / 1048576, s, r / s, before / 1024, peak / 1024 }'

echo
echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)"
echo "cpu us/req: the server process's CPU time (user + system) per answered request; it"
echo "depends less on what else the machine runs than requests/s and latency do"
