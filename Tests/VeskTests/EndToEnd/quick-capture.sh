#!/usr/bin/env bash
# Quick capture with real keys on a private X server with two X screens: the global hot key (pressed through
# XTest by xdotool) shows the panel under the pointer on each screen, 22 % down and centred; text typed with
# Shift+Return between two lines is filed into today's daily note with Return; Esc discards. Pictures of the
# panel and of the Capture tab of the settings window go into the output folder.
#
#   quick-capture.sh VESK FIXTURE_VAULT OUTPUT_FOLDER
set -euo pipefail

if [[ "${1:-}" != --inside ]]; then
  vesk=$(realpath "$1") fixture=$(realpath "$2") out=$3
  for tool in xvfb-run xdotool Xvfb python3; do
    command -v "$tool" >/dev/null || { echo "SKIP: $tool is not installed"; exit 77; }
  done
  mkdir -p "$out"
  out=$(realpath "$out")
  work=$(mktemp -d /var/tmp/vesk-capture-XXXXXX)
  trap 'rm -rf "$work"' EXIT
  mkdir -p "$work/home/.config/Vesk" "$work/run"
  chmod 700 "$work/run"
  printf '[General]\nvesk.onboarded=true\n' >"$work/home/.config/Vesk/Vesk.conf"
  cp -r "$fixture" "$work/Vault"
  env -i PATH="$PATH" HOME="$work/home" XDG_RUNTIME_DIR="$work/run" LANG=C.UTF-8 TZ=UTC \
      DBUS_SESSION_BUS_ADDRESS="unix:path=$work/run/no-bus" \
      XDG_CONFIG_HOME="$work/home/.config" XDG_DATA_HOME="$work/home/.local/share" \
      ASAN_OPTIONS="detect_leaks=0" UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1}" \
      xvfb-run -a -s "-screen 0 1280x800x24 -screen 1 1024x768x24" "$0" --inside "$vesk" "$work/Vault" "$out"
  exit $?
fi

vesk=$2 vault=$3 out=$4
here=$(dirname "$(realpath "$0")")
source "$here/vesk-start.sh"
fail() { echo "FAIL: $*" >&2; [[ -n "${pid:-}" ]] && kill "$pid" 2>/dev/null; exit 1; }
await() {
  local tenths=$1; shift
  for ((i = 0; i < tenths; i++)); do "$@" && return 0; sleep 0.1; done
  return 1
}

launch_vesk --fresh "$out/capture-vesk.log" "$vesk" --no-desktop-services "$vault"
wid=$(timeout 120 xdotool search --sync --onlyvisible --name 'Vesk$' | head -n1) ||
  fail "no Vesk window ($(tail -n 5 "$out/capture-vesk.log"))"
sleep 1

panel() { xdotool search --onlyvisible --name '^Quick Capture$' 2>/dev/null | head -n1; }
# "x,y screen" of the panel's top-left corner.
corner() {
  local id=$1
  xdotool getwindowgeometry "$id" | awk '/Position:/ { gsub(/[(),]/, " "); print $2 "," $3, $5 }'
}

# Screen 0, 1280 x 800: the panel's corner at ((1280 - 580) / 2, 0.22 * 800).
xdotool mousemove --screen 0 200 600
xdotool key ctrl+alt+super+n
await 100 test -n "$(panel)" || fail "the hot key showed no panel ($(tail -n 5 "$out/capture-vesk.log"))"
pw=$(panel)
sleep 0.5
[[ "$(corner "$pw")" == "350,176 0" ]] || fail "panel on screen 0 at $(corner "$pw"), not 350,176"
xdotool type --delay 20 "first line"
xdotool key shift+Return
xdotool type --delay 20 "second line"
sleep 0.5
python3 "$here/x11-screenshot.py" "$out/capture-panel.png" "$pw"
xdotool key Return
today=$(date +%F)
await 100 grep -q "first line" "$vault/Daily/$today.md" || fail "Return filed nothing into Daily/$today.md"
grep -q "^  second line$\|second line" "$vault/Daily/$today.md" || fail "the second line is missing"
! grep -q $'\u2028' "$vault/Daily/$today.md" || fail "a line separator reached the note"
await 50 test -z "$(panel)" || fail "the panel stayed after filing"

# Screen 1, 1024 x 768: corner at ((1024 - 580) / 2, 0.22 * 768 = 168.96).
xdotool mousemove --screen 1 700 500
xdotool key ctrl+alt+super+n
await 100 test -n "$(panel)" || fail "the hot key showed no panel on screen 1"
pw=$(panel)
sleep 0.5
[[ "$(corner "$pw")" == "222,169 1" ]] || fail "panel on screen 1 at $(corner "$pw"), not 222,169 1"
python3 "$here/x11-screenshot.py" "$out/capture-panel-screen1.png" "$pw"
xdotool type --delay 20 "thrown away"
xdotool key Escape
await 50 test -z "$(panel)" || fail "Esc did not close the panel"
! grep -q "thrown away" "$vault/Daily/$today.md" || fail "Esc filed the text"

# The Capture tab of the settings window.
xdotool mousemove --screen 0 200 600
xdotool windowactivate --sync "$wid" 2>/dev/null || xdotool windowfocus --sync "$wid"
xdotool key ctrl+comma
sid=$(timeout 30 xdotool search --sync --onlyvisible --name '^Settings$' | head -n1) || fail "no settings window"
sleep 0.5
xdotool key ctrl+Tab
sleep 1
python3 "$here/x11-screenshot.py" "$out/capture-tab.png" "$sid"

kill "$pid"
wait "$pid" 2>/dev/null || true
echo "quick capture: ok"
