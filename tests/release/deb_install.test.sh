#!/usr/bin/env bash
# Installs the Debian package for real, starts the installed program, removes the
# package and checks that the system is as it was before. The system is this
# machine's own root seen through an overlay whose writable layer is a throwaway
# tmpfs, in a private mount namespace: dpkg, its maintainer scripts and triggers run
# as on the real machine (same Debian release, same installed libraries, no
# download), and nothing reaches the real root. Needs root and a display with a
# session bus (scripts/xsession-run.sh):
#
#   scripts/xsession-run.sh tests/release/deb_install.test.sh PACKAGE.deb
set -euo pipefail
package=$(realpath "$1")
[ "$(id -u)" -eq 0 ] || { echo "deb-install: needs root" >&2; exit 2; }
[ -n "${DISPLAY:-}" ] || { echo "deb-install: needs a display (scripts/xsession-run.sh)" >&2; exit 2; }
if [ -z "${VESSAMO_DEB_NAMESPACE:-}" ]; then
  # Every mount below ends with this namespace, whatever happens to the script.
  exec env VESSAMO_DEB_NAMESPACE=1 unshare --mount --propagation private "$0" "$@"
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/vessamo-deb-root.XXXXXX")
mount -t tmpfs -o size=512m vessamo-deb-layer "$work"
mkdir -p "$work/upper" "$work/overlay-work" "$work/root"
root=$work/root
mount -t overlay vessamo-deb-root -o "lowerdir=/,upperdir=$work/upper,workdir=$work/overlay-work" "$root"
mount -t proc proc "$root/proc"
mount --rbind /dev "$root/dev"
mount --rbind /sys "$root/sys"
mount --rbind /run "$root/run"
# The display and the session bus live under /tmp.
mount --rbind /tmp "$root/tmp"
app_pid=""
cleanup() {
  local status=$?
  if [ -n "$app_pid" ]; then kill "$app_pid" 2>/dev/null || true; wait "$app_pid" 2>/dev/null || true; fi
  umount -R "$root" 2>/dev/null || umount -lR "$root" 2>/dev/null || true
  umount "$work" 2>/dev/null || umount -l "$work" 2>/dev/null || true
  rmdir "$work" 2>/dev/null || true
  exit "$status"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

failures=0
pass() { echo "ok - $1"; }
fail() { echo "not ok - $1" >&2; failures=$((failures + 1)); }
expect() {  # expect DESCRIPTION COMMAND...
  local what=$1
  shift
  if "$@"; then pass "$what"; else fail "$what"; fi
}
in_root() { chroot "$root" "$@"; }

if in_root dpkg-query -W vessamo >/dev/null 2>&1; then
  echo "deb-install: a vessamo package is already installed here; remove it first" >&2
  exit 2
fi
packages_before=$(in_root dpkg-query -W -f='${Package}:${Architecture} ${Version} ${Status}\n')
mapfile -t files < <(dpkg-deb --fsys-tarfile "$package" | tar -t | sed -n 's|^\./|/|p' | grep -v '/$')

cp "$package" "$root/var/cache/vessamo-under-test.deb"
expect "dpkg installs the package with its dependencies met" \
  in_root dpkg -i /var/cache/vessamo-under-test.deb
rm -f "$root/var/cache/vessamo-under-test.deb"
expect "dpkg reports it installed" \
  bash -c '[ "$(chroot "$1" dpkg-query -W -f="\${Status}" vessamo)" = "install ok installed" ]' _ "$root"
missing=0
for file in "${files[@]}"; do [ -e "$root$file" ] || { echo "missing: $file" >&2; missing=1; }; done
expect "every file of the package is installed" test "$missing" -eq 0
expect "the AppStream metadata is valid" \
  in_root appstreamcli validate --no-net --pedantic /usr/share/metainfo/com.orvane.vessamo.metainfo.xml
expect "the manual page is found" in_root man -w vessamo
expect "the desktop entry starts the installed program" \
  grep -qx 'Exec="/usr/bin/vessamo"' "$root/usr/share/applications/com.orvane.vessamo.desktop"

# The installed program, started the way the menu starts it, shows its window.
home=/tmp/vessamo-deb-home.$$
mkdir -p "$root$home"
chroot "$root" env -i DISPLAY="$DISPLAY" DBUS_SESSION_BUS_ADDRESS="${DBUS_SESSION_BUS_ADDRESS:-}" \
  HOME="$home" XDG_DATA_HOME="$home/data" XDG_CONFIG_HOME="$home/config" \
  XDG_CACHE_HOME="$home/cache" PATH=/usr/bin:/bin WEBKIT_DISABLE_COMPOSITING_MODE=1 \
  /usr/bin/vessamo >"$work/app.log" 2>&1 &
app_pid=$!
window=""
for ((n = 0; n < 300; n++)); do
  # The tray icon is a window of the same name: the main window is the normal one.
  for id in $(xdotool search --onlyvisible --pid "$app_pid" --name '^Vessamo$' 2>/dev/null || true); do
    if xprop -id "$id" _NET_WM_WINDOW_TYPE 2>/dev/null | grep -q _NET_WM_WINDOW_TYPE_NORMAL; then
      window=$id
    fi
  done
  [ -n "$window" ] && break
  kill -0 "$app_pid" 2>/dev/null || break
  sleep 0.1
done
expect "the installed program shows its window" test -n "$window"
if [ -n "$window" ]; then
  geometry=$(xdotool getwindowgeometry "$window" | sed -n 's/^ *Geometry: //p')
  expect "the window opens at 1280x820 ($geometry)" test "$geometry" = 1280x820
fi
kill "$app_pid" 2>/dev/null || true
wait "$app_pid" 2>/dev/null || true
app_pid=""
rm -rf "${root:?}$home"
[ "$failures" -eq 0 ] || cat "$work/app.log" >&2

expect "dpkg purges the package" in_root dpkg --purge vessamo
left=0
for file in "${files[@]}"; do [ -e "$root$file" ] && { echo "left behind: $file" >&2; left=1; }; done
expect "no file of the package is left" test "$left" -eq 0
expect "the installed packages are as before" \
  test "$(in_root dpkg-query -W -f='${Package}:${Architecture} ${Version} ${Status}\n')" = "$packages_before"

# What the writable layer holds now is every trace the round trip left on the system:
# only dpkg's own records and logs may differ; the icon and manual caches are rebuilt
# by triggers (with new times inside) and must no longer know the program; any other
# file must read as before, and nothing of the system may have been deleted.
traces=0
while IFS= read -r -d '' entry; do
  path=${entry#"$work/upper"}
  case "$path" in
    /var/lib/dpkg/* | /var/log/dpkg.log | /var/log/alternatives.log | /var/cache/ldconfig/* ) continue ;;
    /tmp | /tmp/* | /proc | /dev | /sys | /run ) continue ;;
    /usr/share/icons/hicolor/icon-theme.cache)
      if grep -qa com.orvane.vessamo "$entry"; then
        echo "the rebuilt icon cache still names the program" >&2; traces=1
      fi
      continue ;;
    # A database file keeps deleted records' bytes: asked below instead of read.
    /var/cache/man/*index.db) continue ;;
  esac
  if [ -c "$entry" ] && [ "$(stat -c %t:%T "$entry")" = 0:0 ]; then
    echo "removed from the system: $path" >&2; traces=1
  elif [ -d "$entry" ]; then
    [ -d "$path" ] || { echo "directory left behind: $path" >&2; traces=1; }
  elif ! cmp -s "$entry" "$path"; then
    echo "changed on the system: $path" >&2; traces=1
  fi
done < <(find "$work/upper" -mindepth 1 -print0)
expect "the manual index no longer knows the program" bash -c '! chroot "$1" man -w vessamo >/dev/null 2>&1' _ "$root"
expect "the system is as it was before the package" test "$traces" -eq 0

if [ "$failures" -gt 0 ]; then
  echo "deb-install: $failures check(s) failed" >&2
  exit 1
fi
echo "deb-install: all checks passed"
