#!/usr/bin/env bash
# Runs a command inside a private desktop session made for the host's tests and
# benchmarks: a session bus (dbus-run-session), Xvfb on a free display, the openbox
# window manager, a system tray (trayer) and a notification daemon (dunst) that
# records every notification it receives. Only the processes started here are ended.
#
#   scripts/xsession-run.sh COMMAND [ARG...]
#
# The command sees DISPLAY, the session bus, VESSAMO_XVFB_PID and
# VESSAMO_NOTIFICATION_LOG (one line per notification: application name, summary
# and body, separated by tabs).
set -euo pipefail

if [ -z "${VESSAMO_XSESSION_BUS:-}" ]; then
  export VESSAMO_XSESSION_BUS=1
  exec dbus-run-session -- "$0" "$@"
fi
unset VESSAMO_XSESSION_BUS

here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d "${TMPDIR:-/tmp}/vessamo-xsession.XXXXXX")
pids=()
cleanup() {
  local status=$?
  local i
  for ((i = ${#pids[@]} - 1; i >= 0; i--)); do kill "${pids[i]}" 2>/dev/null || true; done
  for ((i = ${#pids[@]} - 1; i >= 0; i--)); do wait "${pids[i]}" 2>/dev/null || true; done
  rm -rf "$work"
  exit "$status"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

wait_for() {  # wait_for SECONDS DESCRIPTION COMMAND...
  local limit=$(( $1 * 10 )) what=$2
  shift 2
  for ((n = 0; n < limit; n++)); do
    if "$@" >/dev/null 2>&1; then return 0; fi
    sleep 0.1
  done
  echo "xsession: $what did not come up" >&2
  return 1
}

# Xvfb chooses a free display number and writes it to the file descriptor.
: >"$work/display"
Xvfb -displayfd 3 -screen 0 1600x1000x24 -nolisten tcp -noreset 3>"$work/display" \
  >"$work/xvfb.log" 2>&1 &
pids+=($!)
export VESSAMO_XVFB_PID=$!
wait_for 20 Xvfb test -s "$work/display"
export DISPLAY=":$(head -n1 "$work/display")"
wait_for 20 "the X display $DISPLAY" xdpyinfo

# The window manager and its helpers keep their settings out of the user's home.
export XDG_CONFIG_HOME="$work/config"
mkdir -p "$XDG_CONFIG_HOME/dunst"
dbus-update-activation-environment DISPLAY="$DISPLAY" XDG_CONFIG_HOME="$XDG_CONFIG_HOME"

openbox --sm-disable >"$work/openbox.log" 2>&1 &
pids+=($!)
wait_for 20 openbox sh -c 'xprop -root _NET_SUPPORTING_WM_CHECK | grep -q "window id"'

trayer --edge top --align right --widthtype pixel --width 96 --heighttype pixel --height 32 \
  --SetDockType true --SetPartialStrut true --transparent false --tint 0x303030 \
  --expand false --monitor primary >"$work/trayer.log" 2>&1 &
pids+=($!)
wait_for 20 trayer sh -c 'xwininfo -root -tree | grep -q "\"panel\""'

export VESSAMO_NOTIFICATION_LOG="$work/notifications.log"
: >"$VESSAMO_NOTIFICATION_LOG"
cat >"$XDG_CONFIG_HOME/dunst/dunstrc" <<RC
[global]
    font = WenQuanYi Micro Hei 10
    origin = top-right
    offset = 10x50
    idle_threshold = 0
    # Every notification is recorded, also one equal to another still on screen.
    stack_duplicates = false
[record]
    summary = "*"
    script = $here/xsession-record-notification.sh
RC
dunst -conf "$XDG_CONFIG_HOME/dunst/dunstrc" >"$work/dunst.log" 2>&1 &
pids+=($!)
# Asking dunst itself would let the bus start a second one; ask the bus who owns the name.
wait_for 20 dunst sh -c 'dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
  org.freedesktop.DBus.NameHasOwner string:org.freedesktop.Notifications | grep -q true'

status=0
"$@" || status=$?
exit "$status"
