#!/usr/bin/env bash
# Two service builds side by side, wrk runs alternating between them, so that the
# machine's drift between runs falls on both alike. Prints requests/s of each run.
#
#   bench/service-ab.sh OTHER_BIN [CONNECTIONS] [ROUNDS]
#
# Also prints each run's CPU time of the service per request (user + system), which
# depends less on what else the machine runs than requests/s does.
#
# OTHER_BIN is the build to compare with build/service/vessamo-service (e.g. a build
# of main in a second build directory). Needs wrk (scripts/install-deps.sh).
set -euo pipefail
cd "$(dirname "$0")/.."
other_bin=${1:?usage: bench/service-ab.sh OTHER_BIN [CONNECTIONS] [ROUNDS]}
connections=${2:-16}
rounds=${3:-3}
duration=${BENCH_DURATION:-6s}
this_bin=build/service/vessamo-service
for bin in "$this_bin" "$other_bin"; do
  [ -x "$bin" ] || { echo "service-ab: $bin is not a built service (make build-service)" >&2; exit 1; }
done
command -v wrk >/dev/null || { echo "service-ab: wrk is missing (scripts/install-deps.sh)" >&2; exit 1; }

work=$(mktemp -d)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
mkdir -p "$work/dist"
echo '<!doctype html>' >"$work/dist/index.html"
# The request bodies every run posts, shared with the other service benchmarks.
cp bench/service-bodies/decision.json bench/service-bodies/events.json "$work/"

# Starts a build with its own data folder; its pid joins `pids` (so not in a subshell).
start() {
  local bin=$1 name=$2
  # One device id posts everything here: the per-device write quotas would answer 429.
  VESSAMO_EVENTS_PER_DEVICE_PER_MINUTE=0 VESSAMO_DECISIONS_PER_DEVICE_PER_MINUTE=0 \
    VESSAMO_PORT=0 VESSAMO_DATA_DIR="$work/$name" VESSAMO_DIST_DIR="$work/dist" "$bin" >"$work/$name.log" 2>&1 &
  pids+=($!)
}
# Prints the address a started build listens on.
address() {
  local name=$1 url
  for _ in $(seq 100); do
    if url=$(grep -o 'listening on http://[^ ]*' "$work/$name.log" | head -n 1 | cut -d' ' -f3) && [ -n "$url" ]; then
      echo "$url"
      return
    fi
    sleep 0.1
  done
  echo "service-ab: the $name build did not start" >&2
  exit 1
}
start "$this_bin" this
this_pid=${pids[-1]}
start "$other_bin" other
other_pid=${pids[-1]}
ticks_per_second=$(getconf CLK_TCK)
# CPU time (user + system, in clock ticks) a process has used so far.
cpu_ticks() { awk '{print $14 + $15}' "/proc/$1/stat"; }
this_url=$(address this)
other_url=$(address other)

echo "wrk -t2 -c$connections, $duration per run, alternating; this = $this_bin, other = $other_bin"
printf '%-6s %-14s %-6s %11s %11s\n' round endpoint build "requests/s" "cpu us/req"
for round in $(seq "$rounds"); do
  for endpoint in decision events; do
    for build in this other; do
      url=$this_url pid=$this_pid
      [ "$build" = other ] && url=$other_url pid=$other_pid
      before=$(cpu_ticks "$pid")
      out=$(BODY_FILE="$work/$endpoint.json" wrk -t2 -c"$connections" -d"$duration" \
        -s bench/service-post.lua "$url/api/$endpoint")
      after=$(cpu_ticks "$pid")
      rps=$(awk '/Requests\/sec/ {print $2}' <<<"$out")
      cpu=$(awk -v t=$((after - before)) -v n="$(awk '/requests in/ {print $1}' <<<"$out")" \
        -v hz="$ticks_per_second" 'BEGIN { printf "%.1f", t / hz * 1e6 / n }')
      printf '%-6s %-14s %-6s %11s %11s\n' "$round" "/api/$endpoint" "$build" "$rps" "$cpu"
    done
  done
done
