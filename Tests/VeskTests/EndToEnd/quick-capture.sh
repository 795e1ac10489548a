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
  for tool in xvfb-run xdotool Xvfb /usr/bin/python3; do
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
fail() {
  echo "FAIL: $*" >&2
  /usr/bin/python3 "$here/x11-screenshot.py" "$out/capture-failure.png" 2>/dev/null || true
  [[ -n "${pid:-}" ]] && kill "$pid" 2>/dev/null
  exit 1
}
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
# Conditions for `await` look again each time: a "$(panel)" among its arguments would be looked at once, before
# the wait, and the wait would then go on checking that one answer.
panel_shown() { [[ -n "$(panel)" ]]; }
panel_gone() { [[ -z "$(panel)" ]]; }
focused() { [[ "$(xdotool getwindowfocus 2>/dev/null)" == "$1" ]]; }
# Keys go to the window with the keyboard: before any are sent, the window meant has it and Vesk has handled
# everything that reached it before now (it answered a ping), so the keys meet a window that is ready for them.
ready() { # window what
  await 300 focused "$1" || fail "$2 does not have the keyboard (focus: $(xdotool getwindowfocus 2>/dev/null))"
  /usr/bin/python3 "$here/x11-ping.py" "$1" 60 || fail "Vesk did not answer"
}
# "x,y screen" of the panel's top-left corner.
corner() {
  local id=$1
  xdotool getwindowgeometry "$id" | awk '/Position:/ { gsub(/[(),]/, " "); print $2 "," $3, $5 }'
}

# Screen 0, 1280 x 800: the panel's corner at ((1280 - 580) / 2, 0.22 * 800).
xdotool mousemove --screen 0 200 600
xdotool key ctrl+alt+super+n
await 300 panel_shown || fail "the hot key showed no panel ($(tail -n 5 "$out/capture-vesk.log"))"
pw=$(panel)
sleep 0.5
[[ "$(corner "$pw")" == "350,176 0" ]] || fail "panel on screen 0 at $(corner "$pw"), not 350,176"
ready "$pw" "the panel"
xdotool type --delay 20 "first line"
xdotool key shift+Return
xdotool type --delay 20 "second line"
sleep 0.5
/usr/bin/python3 "$here/x11-screenshot.py" "$out/capture-panel.png" "$pw"
xdotool key Return
today=$(date +%F)
await 300 grep -q "first line" "$vault/Daily/$today.md" || fail "Return filed nothing into Daily/$today.md"
grep -q "^  second line$\|second line" "$vault/Daily/$today.md" || fail "the second line is missing"
! grep -q $'\u2028' "$vault/Daily/$today.md" || fail "a line separator reached the note"
await 300 panel_gone || fail "the panel stayed after filing"

# Screen 1, 1024 x 768: corner at ((1024 - 580) / 2, 0.22 * 768 = 168.96).
xdotool mousemove --screen 1 700 500
xdotool key ctrl+alt+super+n
await 300 panel_shown || fail "the hot key showed no panel on screen 1"
pw=$(panel)
sleep 0.5
[[ "$(corner "$pw")" == "222,169 1" ]] || fail "panel on screen 1 at $(corner "$pw"), not 222,169 1"
/usr/bin/python3 "$here/x11-screenshot.py" "$out/capture-panel-screen1.png" "$pw"
# Vesk answers a ping on the root window of the panel's own screen, where x11-ping.py does not listen: here the
# keyboard alone is waited for.
await 300 focused "$pw" || fail "the panel on screen 1 does not have the keyboard (focus: $(xdotool getwindowfocus 2>/dev/null))"
xdotool type --delay 20 "thrown away"
xdotool key Escape
await 300 panel_gone || fail "Esc did not close the panel"
! grep -q "thrown away" "$vault/Daily/$today.md" || fail "Esc filed the text"

# ---- The template picker on the daily note, by click and by Return ----
# Ctrl+Shift+T in the note opens the picker with its list holding the keyboard: Down moves from the first
# template (Agenda) to the second (Stamp), whose stamp its Insert button, then Return, puts at the caret; the
# caret lands where the template's cursor token stood, so the next key follows the stamp.
mkdir -p "$vault/Templates"
printf '[agenda]{{cursor}}' >"$vault/Templates/Agenda.md.tmp"
touch -d '2020-01-01 12:00' "$vault/Templates/Agenda.md.tmp"
mv "$vault/Templates/Agenda.md.tmp" "$vault/Templates/Agenda.md"
printf '[stamp {{title}}]{{cursor}}' >"$vault/Templates/Stamp.md.tmp"
touch -d '2020-01-01 12:00' "$vault/Templates/Stamp.md.tmp" # older than the daily note, so listed below it
mv "$vault/Templates/Stamp.md.tmp" "$vault/Templates/Stamp.md"
xdotool windowmove "$wid" 0 0 windowsize "$wid" 1200 760
xdotool windowactivate --sync "$wid" 2>/dev/null || xdotool windowfocus --sync "$wid"
daily_shown() { [[ "$(xdotool getwindowname "$wid")" == "$today — Vesk" ]]; }
# The first row of "Recently changed" is the newest note: today's, just filed into.
open_daily() { xdotool mousemove --window "$wid" 80 170 click 1; daily_shown; }
await 300 open_daily || fail "the daily note did not open (title: $(xdotool getwindowname "$wid"))"
sleep 1
xdotool mousemove --window "$wid" 700 400 click 1
ready "$wid" "Vesk's window"
xdotool key ctrl+End
picker() { xdotool search --onlyvisible --name '^Templates$' 2>/dev/null | head -n1; }
picker_shown() { [[ -n "$(picker)" ]]; }
picker_gone() { [[ -z "$(picker)" ]]; }
stamp() { # how: click or Return
  ready "$wid" "Vesk's window"
  xdotool key ctrl+shift+t
  await 300 picker_shown || fail "Ctrl+Shift+T showed no template picker"
  local tid
  tid=$(picker)
  ready "$tid" "the template picker"
  sleep 3 # the list and the first template's read
  xdotool key Down
  sleep 1 # the second template's read
  /usr/bin/python3 "$here/x11-screenshot.py" "$out/template-picker-$1.png" "$tid"
  if [[ $1 == click ]]; then
    xdotool mousemove --window "$tid" 672 456 click 1
  else
    xdotool key Return
  fi
  await 300 picker_gone || fail "$1 did not close the template picker"
}
stamped() { [[ "$(grep -o "\[stamp $today\][A-Z]*" "$vault/Daily/$today.md" | tr '\n' ' ')" == "$1" ]]; }
stamp click
sleep 0.5
xdotool type --delay 30 "A"
await 200 stamped "[stamp $today]A " ||
  fail "Insert put no stamp at the caret: $(tail -c 200 "$vault/Daily/$today.md")"
stamp Return
sleep 0.5
xdotool type --delay 30 "B"
await 200 stamped "[stamp $today]A [stamp $today]B " ||
  fail "Return put no stamp at the caret: $(tail -c 200 "$vault/Daily/$today.md")"
! grep -q "\[agenda\]" "$vault/Daily/$today.md" || fail "Down did not move the picker's list: the first template was inserted"
ready "$wid" "Vesk's window"
xdotool key ctrl+shift+t
await 300 picker_shown || fail "Ctrl+Shift+T showed no template picker"
ready "$(picker)" "the template picker"
sleep 1
xdotool key Escape
await 300 picker_gone || fail "Escape did not close the template picker"
sleep 1
stamped "[stamp $today]A [stamp $today]B " || fail "Escape inserted: $(tail -c 200 "$vault/Daily/$today.md")"

# ---- The panel's own shortcut, and the keyboard given back ----
# Ctrl+Shift+K, the Capture menu's shortcut, hides the panel while the panel has the keyboard and keeps the
# draft; the keyboard goes back to Vesk's window, whose menu shortcut shows the panel again with the draft.
await 300 focused "$wid" || fail "Vesk's window does not have the keyboard after the picker"
xdotool mousemove --screen 0 200 600
xdotool key ctrl+alt+super+n
await 300 panel_shown || fail "the hot key showed no panel"
sleep 0.5
ready "$(panel)" "the panel"
xdotool type --delay 20 "kept draft"
xdotool key ctrl+shift+k
await 300 panel_gone || fail "Ctrl+Shift+K did not hide the panel that had the keyboard"
await 300 focused "$wid" || fail "the keyboard did not go back to Vesk's window after Ctrl+Shift+K"
ready "$wid" "Vesk's window"
xdotool key ctrl+shift+k
await 300 panel_shown || fail "Ctrl+Shift+K in Vesk's window did not show the panel again"
sleep 0.5
ready "$(panel)" "the panel shown again"
xdotool key Return
await 300 grep -q "kept draft" "$vault/Daily/$today.md" || fail "the draft was not kept across the shortcut"
await 300 panel_gone || fail "the panel stayed after filing"
await 300 focused "$wid" || fail "the keyboard did not go back to Vesk's window after filing"

# Another program's window had the keyboard: after filing, the next keys reach it, not Vesk.
/usr/bin/python3 - "$out/outside-typed.txt" <<'PY' &
import sys
import tkinter as tk
root = tk.Tk()
root.title("Outside")
root.geometry("400x80+700+640")
entry = tk.Entry(root)
entry.pack(fill="both", expand=True)
entry.focus_set()
entry.bind("<KeyRelease>", lambda _: open(sys.argv[1], "w").write(entry.get()))
root.mainloop()
PY
outside_pid=$!
trap 'kill "$outside_pid" 2>/dev/null || true' EXIT
oid=$(timeout 30 xdotool search --sync --onlyvisible --name '^Outside$' | head -n1) || fail "no outside window"
xdotool windowfocus --sync "$oid"
xdotool key ctrl+alt+super+n
await 300 panel_shown || fail "the hot key over another program showed no panel"
sleep 0.5
ready "$(panel)" "the panel over another program"
xdotool type --delay 20 "from outside"
xdotool key Return
await 300 grep -q "from outside" "$vault/Daily/$today.md" || fail "Return filed nothing from over another program"
await 300 panel_gone || fail "the panel stayed after filing"
await 300 focused "$oid" || fail "the keyboard did not go back to the other program (focus: $(xdotool getwindowfocus))"
xdotool type --delay 20 "next keys"
await 300 grep -q "next keys" "$out/outside-typed.txt" || fail "the next keys did not reach the other program"
# Escape gives it back too.
xdotool key ctrl+alt+super+n
await 300 panel_shown || fail "the hot key showed no panel"
sleep 0.5
ready "$(panel)" "the panel over another program"
xdotool key Escape
await 300 panel_gone || fail "Esc did not close the panel"
await 300 focused "$oid" || fail "the keyboard did not go back to the other program after Esc"
kill "$outside_pid" 2>/dev/null || true

# The Capture tab of the settings window.
xdotool mousemove --screen 0 200 600
xdotool windowactivate --sync "$wid" 2>/dev/null || xdotool windowfocus --sync "$wid"
xdotool key ctrl+comma
sid=$(timeout 30 xdotool search --sync --onlyvisible --name '^Settings$' | head -n1) || fail "no settings window"
sleep 0.5
xdotool key ctrl+Tab
sleep 1
/usr/bin/python3 "$here/x11-screenshot.py" "$out/capture-tab.png" "$sid"

kill "$pid"
wait "$pid" 2>/dev/null || true
echo "quick capture: ok"
