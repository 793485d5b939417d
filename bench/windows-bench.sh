#!/usr/bin/env bash
# Windows host benchmarks under Wine; prints figures and asserts nothing. Runs inside
# the private desktop session, in one throwaway Wine prefix:
#   scripts/xsession-run.sh bench/windows-bench.sh [BUILD_DIR] [RUNS]
#   - vessamo.exe size, as built and stripped
#   - start to the first window mapped: Wine has no WebView2 runtime, so the first
#     window the real program maps is its fatal message box (the main window stays
#     hidden until the web view exists); median and spread over RUNS starts
#   - the native sensing snapshot's cost per call (the backend's own benchmark)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/windows}
runs=${2:-7}
work=$(mktemp -d)
. scripts/wine-session.sh
cleanup() {
  wine_session_stop
  rm -rf "$work"
}
trap cleanup EXIT

x86_64-w64-mingw32-strip -o "$work/vessamo.exe" "$build/vessamo.exe"
echo "vessamo.exe size: $(stat -c %s "$build/vessamo.exe") bytes as built, $(stat -c %s "$work/vessamo.exe") bytes stripped"

wine_session_start
now_ms() { echo $(( $(date +%s%N) / 1000000 )); }
times=()
# One start more than counted: the first one in a fresh prefix loads Wine's own DLLs.
for ((run = -1; run < runs; run++)); do
  start=$(now_ms)
  wine "$build/vessamo.exe" >/dev/null 2>&1 &
  pid=$!
  box=""
  for _ in $(seq 3000); do
    box=$(xdotool search --onlyvisible --name '^Vessamo$' 2>/dev/null | head -n1 || true)
    [ -n "$box" ] && break
    sleep 0.02
  done
  end=$(now_ms)
  if [ -z "$box" ]; then
    echo "start to window mapped: no window within 60 s" >&2
    kill "$pid" 2>/dev/null || true
    exit 1
  fi
  if [ "$run" -ge 0 ]; then times+=($(( end - start ))); else first=$(( end - start )); fi
  # Real key presses to the focused box: Wine ignores synthetic events sent to a window.
  for _ in $(seq 15); do
    kill -0 "$pid" 2>/dev/null || break
    xdotool windowactivate --sync "$box" windowfocus --sync "$box" key Return 2>/dev/null || true
    sleep 1
  done
  kill "$pid" 2>/dev/null || true
  wait "$pid" || true
done
sorted=($(printf '%s\n' "${times[@]}" | sort -n))
echo "start to window mapped under Wine (the missing-runtime box): median ${sorted[$(( runs / 2 ))]} ms," \
  "min ${sorted[0]} ms, max ${sorted[$(( runs - 1 ))]} ms over $runs starts after the first one" \
  "(the first program of the fresh prefix: $first ms)"

wine_session_stop
tests/windows/run.sh "$build" bench
