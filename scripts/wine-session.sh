# Sourced by the Windows test and bench scripts: a throwaway Wine prefix with its
# wineserver running, and the clean-up of everything Wine started for it.
#   . scripts/wine-session.sh; wine_session_start; ...; wine_session_stop
# Needs a display (scripts/xsession-run.sh gives one).

wine_session_start() {
  WINEPREFIX=$(mktemp -d "${TMPDIR:-/tmp}/vessamo-wine.XXXXXX")
  export WINEPREFIX WINEARCH=win64 WINEDEBUG=${WINEDEBUG:--all}
  # No Mono or Gecko installer dialogs in a fresh prefix: nothing here needs them.
  # nor menu entries written into the user's home.
  export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d${WINEDLLOVERRIDES:+;$WINEDLLOVERRIDES}"
  # A persistent server and a booted prefix first: programs started later (CTest's
  # among them) otherwise wait on the prefix's creation and can hang.
  # The server and the prefix's services outlive the calls that start them: they get
  # no pipe of ours to hold open.
  # Booting a fresh prefix now and then fails without a word on this machine; once more
  # with a new server before giving up.
  local attempt
  for attempt in 1 2; do
    if wineserver -p </dev/null >/dev/null 2>&1 && wineboot -i </dev/null >/dev/null 2>&1; then
      return 0
    fi
    echo "wine-session: the Wine prefix did not start (attempt $attempt)" >&2
    wineserver -k 2>/dev/null || true
  done
  return 1
}

# Ends the prefix's wineserver and every process still carrying this prefix in its
# environment (Wine leaves dbus-launch and dbus-daemon behind), by process id.
wine_session_stop() {
  [ -n "${WINEPREFIX:-}" ] || return 0
  wineserver -k 2>/dev/null || true
  local pid
  for pid in $(grep -lzxF "WINEPREFIX=$WINEPREFIX" /proc/[0-9]*/environ 2>/dev/null |
               sed -n 's|^/proc/\([0-9]*\)/environ$|\1|p'); do
    # This shell and the scripts that sourced this file carry the prefix too.
    [ "$pid" = "$$" ] || [ "$pid" = "$BASHPID" ] && continue
    [ "$(cat "/proc/$pid/comm" 2>/dev/null)" = bash ] && continue
    kill "$pid" 2>/dev/null || true
  done
  rm -rf "$WINEPREFIX"
  unset WINEPREFIX
}
