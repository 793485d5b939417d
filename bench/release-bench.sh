#!/usr/bin/env bash
# Figures of the release artefacts: the time of `make release` with the programs
# already built (packaging, installer and record from scratch), the time of a
# second run, and the sizes of the Windows installer and the Debian package.
#
#   bench/release-bench.sh
set -euo pipefail
cd "$(dirname "$0")/.."
version=$(sed -n 's/^project.vessamo_host VERSION \([0-9.]*\).*/\1/p' src/CMakeLists.txt)
installer=build/release/vessamo-windows-$version-setup.exe
package=build/release/vessamo_${version}_amd64.deb

# The programs first, so that the timed runs measure the release steps alone.
make --no-print-directory build-host build-windows >/dev/null
rm -rf build/release
timed() {
  local start end
  start=$(date +%s.%N)
  make --no-print-directory release >/dev/null
  end=$(date +%s.%N)
  awk -v a="$start" -v b="$end" 'BEGIN { printf "%.1f", b - a }'
}
first=$(timed)
second=$(timed)
size() { stat -c %s "$1"; }
mib() { awk -v n="$1" 'BEGIN { printf "%.2f", n / 1048576 }'; }
printf 'release: make release (programs built, empty build/release): %s s\n' "$first"
printf 'release: make release again: %s s\n' "$second"
printf 'release: Windows installer %s: %d bytes (%s MiB)\n' "$(basename "$installer")" "$(size "$installer")" "$(mib "$(size "$installer")")"
printf 'release: Debian package %s: %d bytes (%s MiB)\n' "$(basename "$package")" "$(size "$package")" "$(mib "$(size "$package")")"
printf 'release: program inside the installer: %d bytes\n' "$(stat -c %s build/windows/vessamo.exe)"
