#!/usr/bin/env bash
# The Windows tests under Wine, in one throwaway prefix: the unit tests of src/lib and
# of the Win32 backend through CTest, then the real vessamo.exe end to end. Run inside
# a private X session: scripts/xsession-run.sh scripts/wine-test.sh build/windows
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:?usage: wine-test.sh BUILD_DIR}
. scripts/wine-session.sh
trap wine_session_stop EXIT
wine_session_start

ctest --test-dir "$build" --output-on-failure --timeout 300
VESSAMO_WINDOWS_BUILD=$(cd "$build" && pwd) \
  node --test --test-concurrency=1 tests/windows/e2e/
