#!/usr/bin/env bash
# Stops the test cluster that scripts/pg-up.sh DIR started and removes its data.
set -euo pipefail
dir=${1:?usage: scripts/pg-down.sh DIR}
[ -f "$dir/datadir" ] || exit 0
data=$(cat "$dir/datadir")
bindir=$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -n 1)
if [ -f "$data/postmaster.pid" ]; then
  if [ "$(id -u)" -eq 0 ]; then
    runuser -u postgres -- "$bindir/pg_ctl" -D "$data" -m fast -w stop >/dev/null || true
  else
    "$bindir/pg_ctl" -D "$data" -m fast -w stop >/dev/null || true
  fi
fi
case "$data" in
  /tmp/vessamo-pg.*/data) rm -rf "$(dirname "$data")" ;;
  *) rm -rf "$data" ;;
esac
rm -rf "$dir"
