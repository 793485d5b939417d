#!/usr/bin/env bash
# Installs everything the build and the tests need. Safe to run again: it only
# touches apt when a listed package is missing and runs `npm ci` only when the
# lock file changed since the last install.
#
#   scripts/install-deps.sh [GROUP...]
#
# Each GROUP adds the lists of scripts/deps/GROUP/*.apt, which only some targets need
# (e.g. `bench`: the peer programs the benchmarks compare against).
set -euo pipefail
cd "$(dirname "$0")/.."

apt_opts=(-o DPkg::Lock::Timeout=600)
missing=()
lists=(scripts/deps/*.apt)
for group in "$@"; do
  case "$group" in
    ''|*/*|.*) echo "install-deps: bad group name: $group" >&2; exit 2 ;;
  esac
  [ -d "scripts/deps/$group" ] || { echo "install-deps: no such group: scripts/deps/$group" >&2; exit 2; }
  lists+=("scripts/deps/$group"/*.apt)
done
for list in "${lists[@]}"; do
  while read -r pkg _; do
    case "$pkg" in ''|'#'*) continue ;; esac
    if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed'; then
      missing+=("$pkg")
    fi
  done <"$list"
done
# Node.js may come from Debian or from another package source; only its presence matters.
if ! command -v node >/dev/null || ! command -v npm >/dev/null; then
  missing+=(nodejs npm)
fi

if [ ${#missing[@]} -gt 0 ]; then
  if [ "$(id -u)" -ne 0 ]; then
    echo "install-deps: missing Debian packages: ${missing[*]}" >&2
    echo "install-deps: run as root (or install them) and try again" >&2
    exit 1
  fi
  echo "install-deps: installing ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get "${apt_opts[@]}" update -q
  apt-get "${apt_opts[@]}" install -y -q --no-install-recommends "${missing[@]}"
fi

node_major=$(node -p 'process.versions.node.split(".").map(Number).slice(0,2).join(".")')
if ! node -e 'const [a,b]=process.versions.node.split(".").map(Number); process.exit(a>20||(a===20&&b>=19)?0:1)'; then
  echo "install-deps: Node.js $node_major is too old; the interface build needs 20.19 or newer" >&2
  exit 1
fi

stamp=node_modules/.vessamo-lock
want=$(sha256sum package-lock.json | cut -d' ' -f1)
if [ ! -f "$stamp" ] || [ "$(cat "$stamp")" != "$want" ]; then
  npm ci --no-audit --no-fund
  echo "$want" >"$stamp"
fi
