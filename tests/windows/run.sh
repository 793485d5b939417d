#!/usr/bin/env bash
# Runs the Win32 backend's tests under Wine: its GoogleTest program through CTest,
# then every Node test of tests/windows/e2e (the backend's, driving the test harness,
# and those of the real vessamo.exe), in a private X session.
#
#   tests/windows/run.sh BUILD_DIR [bench]   (BUILD_DIR: the MinGW build, e.g. build/windows)
#
# With "bench" it runs the sensing snapshot benchmark in the same setting instead.
# A caller whose Wine session already runs hands it in with WINEPREFIX and
# VESSAMO_WINE_SESSION=1 (scripts/wine-test.sh does); otherwise a throwaway prefix
# is made and removed here (scripts/wine-session.sh).
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "${1:?usage: tests/windows/run.sh BUILD_DIR [bench]}" && pwd)
what=${2:-tests}

if [ -z "${VESSAMO_XVFB_PID:-}" ]; then
  exec "$root/scripts/xsession-run.sh" "$0" "$build" "$what"
fi

if [ "${VESSAMO_WINE_SESSION:-}" != 1 ] || [ -z "${WINEPREFIX:-}" ]; then
  # No menu entries written into the user's home.
  export WINEDLLOVERRIDES="winemenubuilder.exe=d"
  . "$root/scripts/wine-session.sh"
  trap wine_session_stop EXIT
  trap 'exit 130' INT TERM
  wine_session_start
fi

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
VESSAMO_WIN_TEST_HARNESS=$(built vessamo-win-test-harness.exe)
VESSAMO_WINDOWS_BUILD=${VESSAMO_WINDOWS_BUILD:-$build}
export VESSAMO_WIN_TEST_HARNESS VESSAMO_WINDOWS_BUILD
# The backend's tests first: after vessamo.exe's fatal stops the Wine session's shell
# is gone and comes back anew, and in that state the pop-up menu and the idle time
# misbehave (seen with Wine 8).
first=() others=()
for file in "$root"/tests/windows/e2e/*.test.mjs; do
  case "$(basename "$file")" in
    sensing.test.mjs | tray.test.mjs | balloon.test.mjs) first+=("$file") ;;
    *) others+=("$file") ;;
  esac
done
node --test --test-concurrency=1 "${first[@]}"
if [ ${#others[@]} -gt 0 ]; then node --test --test-concurrency=1 "${others[@]}"; fi
