#!/usr/bin/env bash
# Runs only the Win32 backend's tests under Wine (scripts/wine-test.sh runs them with
# the rest of the Windows tests): the GoogleTest program through CTest, then the
# Node tests of tests/windows/e2e against the test harness, in a throwaway prefix
# (scripts/wine-session.sh) and a private X session.
#
#   tests/windows/run.sh BUILD_DIR [bench]   (BUILD_DIR: the MinGW build, e.g. build/windows)
#
# With "bench" it runs the sensing snapshot benchmark in the same setting instead.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "${1:?usage: tests/windows/run.sh BUILD_DIR [bench]}" && pwd)
what=${2:-tests}

if [ -z "${VESSAMO_XVFB_PID:-}" ]; then
  exec "$root/scripts/xsession-run.sh" "$0" "$build" "$what"
fi

# No menu entries written into the user's home.
export WINEDLLOVERRIDES="winemenubuilder.exe=d"
. "$root/scripts/wine-session.sh"
trap wine_session_stop EXIT
trap 'exit 130' INT TERM
wine_session_start

built() {
  local found
  found=$(find "$build" -name "$1" -type f -print -quit)
  if [ -z "$found" ]; then
    echo "windows tests: $1 is not built in $build" >&2
    exit 1
  fi
  echo "$found"
}

if [ "$what" = bench ]; then
  wine "$(built vessamo-bench-windows-snapshot.exe)"
  exit 0
fi

ctest --test-dir "$build" -R '^vessamo-windows-' --output-on-failure --timeout 300
VESSAMO_WIN_TEST_HARNESS=$(built vessamo-win-test-harness.exe) \
  node --test --test-concurrency=1 "$root"/tests/windows/e2e/{sensing,tray,balloon}.test.mjs
