#!/usr/bin/env bash
# Starts a throwaway PostgreSQL cluster for the service's tests and prints its URL.
# The cluster lives under DIR (data, log, URL), listens on 127.0.0.1 only, has no Unix
# socket and a random password. Stop it with scripts/pg-down.sh DIR.
set -euo pipefail
dir=${1:?usage: scripts/pg-up.sh DIR}

bindir=$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -n 1)
if [ -z "$bindir" ] || [ ! -x "$bindir/initdb" ]; then
  echo "pg-up: PostgreSQL server binaries not found (Debian package postgresql)" >&2
  exit 1
fi

# The server refuses to run as root: as root it runs as the postgres user.
if [ "$(id -u)" -eq 0 ]; then
  as_server() { runuser -u postgres -- "$@"; }
  owner=postgres
else
  as_server() { "$@"; }
  owner=$(id -un)
fi

"$(dirname "$0")/pg-down.sh" "$dir" >/dev/null 2>&1 || true
mkdir -p "$dir"
dir=$(cd "$dir" && pwd)

# The data directory must be reachable by the server's user; a checkout under a private
# home is not, so the data then goes to a private temporary directory instead.
data="$dir/data"
if ! as_server test -x "$dir" 2>/dev/null || ! as_server test -x "$(dirname "$dir")"; then
  data=$(mktemp -d /tmp/vessamo-pg.XXXXXX)/data
  chmod 755 "$(dirname "$data")"
fi
echo "$data" >"$dir/datadir"
mkdir -p "$data"
chown "$owner" "$data"
chmod 700 "$data"

password=$(head -c 24 /dev/urandom | od -An -tx1 | tr -d ' \n')
pwfile=$(dirname "$data")/pw
umask 077
printf '%s\n' "$password" >"$pwfile"
chown "$owner" "$pwfile"
as_server "$bindir/initdb" -D "$data" -U vessamo --auth=scram-sha-256 --pwfile="$pwfile" \
  -E UTF8 --no-locale >"$dir/initdb.log" 2>&1
rm -f "$pwfile"

started=
for attempt in 1 2 3 4 5; do
  port=$(( 20000 + (RANDOM % 30000) ))
  if as_server "$bindir/pg_ctl" -D "$data" -l "$data/server.log" -w -t 30 \
    -o "-c listen_addresses=127.0.0.1 -p $port -c unix_socket_directories=''" start >/dev/null; then
    started=1
    break
  fi
done
if [ -z "$started" ]; then
  echo "pg-up: the test cluster did not start; see $data/server.log" >&2
  exit 1
fi

PGPASSWORD=$password "$bindir/psql" -h 127.0.0.1 -p "$port" -U vessamo -d postgres -qAt \
  -c "CREATE DATABASE vessamo_test" >/dev/null
url="postgresql://vessamo:$password@127.0.0.1:$port/vessamo_test"
printf '%s\n' "$url" >"$dir/url"
printf '%s\n' "$url"
