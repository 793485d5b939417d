#!/usr/bin/env bash
# Desktop host benchmarks; prints figures and asserts nothing. Runs inside the
# private desktop session: scripts/xsession-run.sh bench/host-bench.sh [--quick]
#   - executable size, as built and stripped
#   - resolver decode time per embedded script, the largest entry first
#   - native sensing snapshot cost (10,000 calls, a browser window in front), and the
#     reads a notification request makes before it is shown or held (2,000 requests)
#   - start to page load, memory after 60 s, CPU in the dashboard's states, with the
#     window in front, minimised and covered by a full-screen window
set -euo pipefail
cd "$(dirname "$0")/.."
build=${VESSAMO_HOST_BUILD_DIR:-build/host}
work=$(mktemp -d)
probe=""
cleanup() {
  if [ -n "$probe" ]; then kill "$probe" 2>/dev/null || true; wait "$probe" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

strip -o "$work/vessamo" "$build/vessamo"
echo "executable size: $(stat -c %s "$build/vessamo") bytes as built, $(stat -c %s "$work/vessamo") bytes stripped"

"$build/vessamo-bench-resolver"

cp "$build/tests/vessamo-probe-window" "$work/firefox-esr"
"$work/firefox-esr" "新标签页 — Mozilla Firefox" >"$work/probe-window-id" &
probe=$!
for _ in $(seq 50); do [ -s "$work/probe-window-id" ] && break; sleep 0.1; done
xdotool windowactivate --sync "$(head -n1 "$work/probe-window-id")"
"$build/vessamo-bench-snapshot"
"$build/vessamo-bench-quiet"
kill "$probe"; wait "$probe" 2>/dev/null || true; probe=""

node bench/host-bench.mjs "$@"
