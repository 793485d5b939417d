#!/usr/bin/env bash
# The Windows installer under Wine, in a throwaway prefix: the missing-runtime message,
# a silent install (files, shortcut, Uninstall entry, the program's version resource),
# a silent uninstall that keeps the user's web data, and one that removes it on request.
# Runs inside scripts/xsession-run.sh (a display and a session bus for Wine):
#
#   scripts/xsession-run.sh tests/release/windows_installer.test.sh INSTALLER
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
installer=$(realpath "$1")
[ -n "${DISPLAY:-}" ] || { echo "windows-installer: needs a display (scripts/xsession-run.sh)" >&2; exit 2; }

work=$(mktemp -d "${TMPDIR:-/tmp}/vessamo-wine.XXXXXX")
export WINEPREFIX=$work/prefix HOME=$work/home WINEDEBUG=-all
# No menu entries or file associations in the real desktop, no Mono or Gecko prompts.
export WINEDLLOVERRIDES="winemenubuilder.exe=d;mscoree=d;mshtml=d"
mkdir -p "$HOME" "$WINEPREFIX"
cleanup() {
  local status=$?
  wineserver -k 2>/dev/null || true
  rm -rf "$work"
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

x86_64-w64-mingw32-gcc -O2 -municode "$here/win_probe.c" -lversion -o "$work/win_probe.exe"

wineboot -i >/dev/null 2>&1
wineserver -w

to_unix() { winepath -u "$1" 2>/dev/null | tr -d '\r'; }
local_appdata=$(to_unix "$(wine cmd /c 'echo %LOCALAPPDATA%' | tr -d '\r')")
appdata=$(to_unix "$(wine cmd /c 'echo %APPDATA%' | tr -d '\r')")
program_dir=$local_appdata/Programs/Vessamo
shortcut="$appdata/Microsoft/Windows/Start Menu/Programs/Vessamo.lnk"
web_data=$local_appdata/Vessamo
uninstall_key='HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\Vessamo'
runtime_client='Microsoft\EdgeUpdate\Clients\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}'

reg_value() {  # reg_value KEY NAME -> the value's data, empty when absent
  wine reg query "$1" /v "$2" 2>/dev/null | tr -d '\r' |
    sed -n "s/^ *$2 *REG_[A-Z]* *//p"
}

# The installer's first window, read until it shows texts (or 30 s pass); the
# installer is then ended.
first_window_texts() {
  wine "$installer" >/dev/null 2>&1 &
  local texts="" n
  for ((n = 0; n < 60; n++)); do
    texts=$(wine "$work/win_probe.exe" dialog "Vessamo 安装" 2>/dev/null | tr -d '\r' || true)
    if [ -n "$texts" ]; then break; fi
    sleep 0.5
  done
  wine taskkill /f /im "$(basename "$installer")" >/dev/null 2>&1 || true
  wineserver -w
  printf '%s\n' "$texts"
}

# --- the WebView2 runtime check, interactive ---------------------------------
# The runtime cannot exist under Wine; its registration is what the installer reads,
# so the present cases are stand-in registry values.
runtime_cases=(
  "no runtime registered||missing"
  "a zero version for the user|HKCU\\Software\\$runtime_client|missing"
  "stand-in runtime registered machine-wide|HKLM\\SOFTWARE\\WOW6432Node\\$runtime_client|present"
  "stand-in runtime registered for the user|HKCU\\Software\\$runtime_client|present"
)
for entry in "${runtime_cases[@]}"; do
  IFS='|' read -r what key expected <<<"$entry"
  if [ -n "$key" ]; then
    version=120.0.2210.91
    [ "$expected" = missing ] && version=0.0.0.0
    wine reg add "$key" /v pv /d "$version" /f >/dev/null 2>&1
  fi
  texts=$(first_window_texts)
  if [ "$expected" = missing ]; then
    expect "$what: the installer says what to install and where" \
      grep -q "WebView2 运行时" <<<"$texts"
    expect "$what: the message names the download page" \
      grep -qF "https://developer.microsoft.com/zh-cn/microsoft-edge/webview2/" <<<"$texts"
  else
    expect "$what: the installer opens on its welcome page without the message" \
      bash -c '! grep -q WebView2 <<<"$1" && grep -q "下一步" <<<"$1"' _ "$texts"
  fi
  [ -n "$key" ] && wine reg delete "$key" /f >/dev/null 2>&1
done

# --- silent install, runtime absent: nothing blocks ---------------------------
silent_install() {
  timeout 120 wine "$installer" /S
  wineserver -w
}
silent_install
expect "silent install: the program is installed" test -f "$program_dir/vessamo.exe"
expect "silent install: WebView2's loader is installed beside it" test -f "$program_dir/WebView2Loader.dll"
expect "silent install: the uninstaller is installed" test -f "$program_dir/uninstall.exe"
expect "silent install: the Start-menu shortcut exists" test -f "$shortcut"
expect "silent install: the program's version resource reads 0.1.0.0" \
  test "$(wine "$work/win_probe.exe" version "$(winepath -w "$program_dir/vessamo.exe" | tr -d '\r')" | tr -d '\r')" = 0.1.0.0
declare -A expected_values=(
  [DisplayName]=Vessamo
  [DisplayVersion]=0.1.0
  [Publisher]=Vessamo
)
for name in "${!expected_values[@]}"; do
  expect "Uninstall entry: $name is ${expected_values[$name]}" \
    test "$(reg_value "$uninstall_key" "$name")" = "${expected_values[$name]}"
done
expect "Uninstall entry: the icon is the installed program's" \
  grep -qi 'Programs\\Vessamo\\vessamo.exe' <<<"$(reg_value "$uninstall_key" DisplayIcon)"
expect "Uninstall entry: the size is given in KB" \
  bash -c '[ $(( $1 )) -gt 0 ]' _ "$(reg_value "$uninstall_key" EstimatedSize)"
expect "Uninstall entry: a quiet uninstall command" \
  grep -q 'uninstall.exe" /S$' <<<"$(reg_value "$uninstall_key" QuietUninstallString)"

# What the program leaves behind when used: its web data and the start-at-log-on value.
mark_as_used() {
  mkdir -p "$web_data/EBWebView/Default"
  echo '{"vessamo_preferences_v1":"kept"}' >"$web_data/EBWebView/Default/Local Storage"
  wine reg add 'HKCU\Software\Microsoft\Windows\CurrentVersion\Run' /v Vessamo \
    /d "\"$(winepath -w "$program_dir/vessamo.exe" | tr -d '\r')\"" /f >/dev/null 2>&1
  wine reg add 'HKCU\Software\Microsoft\Windows\CurrentVersion\Explorer\StartupApproved\Run' \
    /v Vessamo /t REG_BINARY /d 020000000000000000000000 /f >/dev/null 2>&1
  # Else "gone" below would prove nothing.
  [ -n "$(reg_value 'HKCU\Software\Microsoft\Windows\CurrentVersion\Run' Vessamo)" ] ||
    { echo "windows-installer: cannot set the start-at-log-on value" >&2; exit 1; }
}
silent_uninstall() {  # silent_uninstall [EXTRA_ARG]
  # The uninstaller copies itself out of the folder it removes and runs from there;
  # wineserver -w waits for that copy too.
  timeout 120 wine "$program_dir/uninstall.exe" /S "$@"
  wineserver -w
}
everything_removed() {
  expect "$1: the program folder is gone" test ! -e "$program_dir"
  expect "$1: the shortcut is gone" test ! -e "$shortcut"
  expect "$1: the Uninstall entry is gone" bash -c '! wine reg query "$1" >/dev/null 2>&1' _ "$uninstall_key"
  expect "$1: the start-at-log-on value is gone" \
    test -z "$(reg_value 'HKCU\Software\Microsoft\Windows\CurrentVersion\Run' Vessamo)"
  expect "$1: the start-up approval marker is gone" \
    test -z "$(reg_value 'HKCU\Software\Microsoft\Windows\CurrentVersion\Explorer\StartupApproved\Run' Vessamo)"
}

mark_as_used
silent_uninstall
everything_removed "silent uninstall"
expect "silent uninstall: the user's web data is kept" \
  grep -q kept "$web_data/EBWebView/Default/Local Storage"

silent_install
mark_as_used
silent_uninstall /REMOVEDATA
everything_removed "uninstall with the data box ticked"
expect "uninstall with the data box ticked: the user's web data is removed" test ! -e "$web_data"

if [ "$failures" -gt 0 ]; then
  echo "windows-installer: $failures check(s) failed" >&2
  exit 1
fi
echo "windows-installer: all checks passed"
