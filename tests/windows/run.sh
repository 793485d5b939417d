#!/usr/bin/env bash
# Runs the Win32 backend's tests under Wine: the GoogleTest program through CTest,
# then the Node tests of tests/windows/e2e against the test harness.
#
#   tests/windows/run.sh BUILD_DIR [bench]   (BUILD_DIR: the MinGW build, e.g. build/windows)
#
# With "bench" it runs the sensing snapshot benchmark in the same setting instead.
#
# Outside a private X session it starts one (scripts/xsession-run.sh). Unless the
# caller hands in a prefix whose Wine session already runs (WINEPREFIX set and
# VESSAMO_WINE_SESSION=1), it creates a throwaway prefix under BUILD_DIR, starts its
# session first (CTest through Wine hangs otherwise), and at the end stops that
# session, ends the D-Bus helpers Wine leaves behind (by process id) and removes
# the prefix.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "${1:?usage: tests/windows/run.sh BUILD_DIR [bench]}" && pwd)
what=${2:-tests}

if [ -z "${VESSAMO_XVFB_PID:-}" ]; then
  exec "$root/scripts/xsession-run.sh" "$0" "$build" "$what"
fi

export WINEDEBUG=-all
# No Mono or Gecko installer prompts, no menu entries written into the user's home.
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"

own_prefix=0
if [ "${VESSAMO_WINE_SESSION:-}" != 1 ] || [ -z "${WINEPREFIX:-}" ]; then
  own_prefix=1
  WINEPREFIX=$(mktemp -d "$build/wine-prefix.XXXXXX")
  export WINEPREFIX
fi

stop_wine() {
  local status=$?
  if [ "$own_prefix" = 1 ]; then
    wineserver -k 2>/dev/null || true
    wineserver -w 2>/dev/null || true
    # Helpers Wine starts carry the prefix in their environment: end exactly those.
    local pid
    for pid in $(pgrep -x 'dbus-launch|dbus-daemon' || true); do
      if { tr '\0' '\n' <"/proc/$pid/environ"; } 2>/dev/null | grep -qxF "WINEPREFIX=$WINEPREFIX"; then
        kill "$pid" 2>/dev/null || true
      fi
    done
    rm -rf "$WINEPREFIX"
  fi
  exit "$status"
}
trap stop_wine EXIT
trap 'exit 130' INT TERM

if [ "$own_prefix" = 1 ]; then
  echo "windows tests: creating a Wine prefix in $WINEPREFIX" >&2
  wineserver -p
  wine wineboot -i >/dev/null 2>&1
fi

find_built() {
  local found
  found=$(find "$build" -name "$1" -type f -print -quit)
  if [ -z "$found" ]; then
    echo "windows tests: $1 is not built in $build" >&2
    exit 1
  fi
  echo "$found"
}

if [ "$what" = bench ]; then
  wine "$(find_built vessamo-bench-windows-snapshot.exe)"
  exit 0
fi

ctest --test-dir "$build" -R '^vessamo-windows-' --output-on-failure --timeout 300

VESSAMO_WIN_TEST_HARNESS=$(find_built vessamo-win-test-harness.exe)
export VESSAMO_WIN_TEST_HARNESS
node --test --test-concurrency=1 "$root"/tests/windows/e2e/*.test.mjs
