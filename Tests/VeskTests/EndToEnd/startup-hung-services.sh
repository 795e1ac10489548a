#!/usr/bin/env bash
# The start of the real `vesk` never waits on a desktop service. Under a private X server (xvfb-run), Vesk
# starts twice on copies of the fixture vault, each with a home of its own and its desktop services on:
#   1. with no session bus at all (an address that fails at once);
#   2. on a private session bus (dbus-run-session) where a stand-in owns every name Vesk calls (the keyring,
#      the notification daemon, the tray host, the file manager, the portal) and never answers a call.
# The second window must show within 1.5 times the first's start (plus the 0.05 s of the polls), and say
# that the keyring didn't answer.
#
#   startup-hung-services.sh VESK FIXTURE_VAULT OUTPUT_FOLDER
set -euo pipefail

here=$(dirname "$(realpath "$0")")
if [[ "${1:-}" != --inside ]]; then
  vesk=$(realpath "$1") fixture=$(realpath "$2") out=$3
  for tool in xvfb-run xdotool Xvfb dbus-run-session; do
    command -v "$tool" >/dev/null || { echo "SKIP: $tool is not installed"; exit 77; }
  done
  /usr/bin/python3 -c 'import dbus, gi' 2>/dev/null || { echo "SKIP: python3-dbus or python3-gi is missing"; exit 77; }
  mkdir -p "$out"
  out=$(realpath "$out")
  work=$(mktemp -d /var/tmp/vesk-hung-XXXXXX)
  trap 'rm -rf "$work"' EXIT
  for run in nobus hung; do
    mkdir -p "$work/$run/home/.config/Vesk" "$work/$run/run"
    chmod 700 "$work/$run/run"
    printf '[General]\nvesk.onboarded=true\n' >"$work/$run/home/.config/Vesk/Vesk.conf"
    cp -r "$fixture" "$work/$run/Vault"
  done
  env -i PATH="$PATH" LANG=C.UTF-8 ASAN_OPTIONS="detect_leaks=0" UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1}" \
    xvfb-run -a -s "-screen 0 1400x900x24" "$0" --inside "$vesk" "$work" "$out"
  exit $?
fi

vesk=$2 work=$3 out=$4
source "$here/vesk-start.sh"
fail() { echo "FAIL: $*" >&2; [[ -n "${pid:-}" ]] && kill "$pid" 2>/dev/null; exit 1; }
now() { date +%s.%N; }

# Starts vesk for the run named $1 and writes the seconds until its main window is visible to
# $work/$1-seconds; leaves $pid.
start_vesk() {
  local run=$1 wid
  HOME="$work/$run/home" XDG_RUNTIME_DIR="$work/$run/run" XDG_CONFIG_HOME="$work/$run/home/.config" \
    XDG_DATA_HOME="$work/$run/home/.local/share" VESK_SCREENSHOT_PATH="$out/startup-$run.png" \
    launch_vesk "$out/startup-$run.log" "$vesk" "$work/$run/Vault"
  for ((i = 0; i < 2400; i++)); do
    wid=$(xdotool search --onlyvisible --pid "$pid" --name 'Vesk$' 2>/dev/null | head -n1) || true
    if [[ -n "$wid" ]]; then
      echo "$launched $(now)" | awk '{ printf "%.2f\n", $2 - $1 }' >"$work/$run-seconds"
      return 0
    fi
    kill -0 "$pid" 2>/dev/null || return 1
    sleep 0.05
  done
  return 1
}
quit_vesk() {
  local wid
  wid=$(xdotool search --onlyvisible --pid "$pid" --name 'Vesk$' | head -n1)
  xdotool windowfocus --sync "$wid" key --clearmodifiers ctrl+q
  for ((i = 0; i < 600; i++)); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
  kill -0 "$pid" 2>/dev/null && fail "Ctrl+Q did not quit ($1)"
  wait "$pid" || fail "vesk ended with status $? ($1: $(tail -n 5 "$out/startup-$1.log"))"
  pid=
}

if [[ "${1:-}" == --inside && "${5:-}" == --bus ]]; then
  # On the private bus: the stand-in first, then Vesk.
  rm -f "$work/hung-ready"
  /usr/bin/python3 "$here/hung-services.py" --ready "$work/hung-ready" org.freedesktop.secrets \
    org.freedesktop.Notifications org.kde.StatusNotifierWatcher org.freedesktop.FileManager1 \
    org.freedesktop.portal.Desktop &
  stand_in=$!
  trap 'kill "$stand_in" 2>/dev/null' EXIT
  for ((i = 0; i < 100; i++)); do [[ -s "$work/hung-ready" ]] && break; sleep 0.1; done
  [[ -s "$work/hung-ready" ]] || fail "the stand-in services did not start"
  start_vesk hung || fail "no Vesk window with hung services ($(tail -n 5 "$out/startup-hung.log"))"
  # The keyring's read gives up after its limit; then the window says so.
  sleep 6
  quit_vesk hung
  exit 0
fi

rm -f "$out"/startup-nobus.* "$out"/startup-hung.*
export DBUS_SESSION_BUS_ADDRESS="unix:path=$work/nobus/run/no-bus"
start_vesk nobus || fail "no Vesk window without a bus ($(tail -n 5 "$out/startup-nobus.log"))"
quit_vesk nobus
alone=$(cat "$work/nobus-seconds")
unset DBUS_SESSION_BUS_ADDRESS
dbus-run-session -- "$0" --inside "$vesk" "$work" "$out" --bus 2>>"$out/startup-hung.log" ||
  fail "the start with hung services failed"
hung=$(cat "$work/hung-seconds")
echo "window shown after ${alone}s without a bus, ${hung}s with services that never answer"
awk -v alone="$alone" -v hung="$hung" 'BEGIN { exit !(hung <= 1.5 * alone + 0.05) }' ||
  fail "with services that never answer the window took ${hung}s, more than 1.5 × ${alone}s"
grep -qF "The keyring didn't answer: API keys are unavailable until it does." "$out/startup-hung.txt" ||
  fail "the window does not say that the keyring didn't answer; it shows: $(tr '\n' '|' <"$out/startup-hung.txt")"
echo "PASS: start with hung services; pictures in $out/startup-{nobus,hung}.png"
