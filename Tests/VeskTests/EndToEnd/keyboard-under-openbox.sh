#!/usr/bin/env bash
# Where the keyboard goes when a file dialog of Vesk's closes under a window manager (openbox) beside another
# program ("Outside", a Tk window with a text field). The import sheet's "Choose Vault Folder" and the export
# sheet's "Choose Destination" are each closed:
#   - the way a taskbar closes a window (`wmctrl -c`, which does not focus it first) after the user clicked into
#     Outside and typed there: Outside keeps the keyboard, and the next keys reach it, not Vesk;
#   - by the taskbar while the dialog itself has the keyboard, and with Escape: the sheet has the keyboard
#     again, and its next Return opens the dialog once more.
# Before each look at the keyboard, Vesk has answered a ping sent after the dialog was gone and openbox has
# handled a request sent after that, so whatever either did about the closed dialog is done. Pictures of the
# keyboard kept by Outside, of it back in each sheet, and of a failing moment go into the output folder as
# keyboard-openbox-*.png.
#
#   keyboard-under-openbox.sh VESK FIXTURE_VAULT OUTPUT_FOLDER
set -euo pipefail

if [[ "${1:-}" != --inside ]]; then
  vesk=$(realpath "$1") fixture=$(realpath "$2") out=$3
  for tool in xvfb-run Xvfb xdotool openbox wmctrl /usr/bin/python3; do
    command -v "$tool" >/dev/null || { echo "SKIP: $tool is not installed"; exit 77; }
  done
  /usr/bin/python3 -c 'import tkinter' 2>/dev/null || { echo "SKIP: python3-tk is not installed"; exit 77; }
  mkdir -p "$out"; out=$(realpath "$out"); rm -f "$out"/keyboard-openbox-*
  work=$(mktemp -d /var/tmp/vesk-keyboard-wm-XXXXXX)
  trap 'rm -rf "$work"' EXIT
  mkdir -p "$work/home/.config/Vesk" "$work/run" "$work/home/Downloads" "$work/Obsidian"; chmod 700 "$work/run"
  printf '[General]\nvesk.onboarded=true\n' >"$work/home/.config/Vesk/Vesk.conf"
  cp -r "$fixture" "$work/Vault"
  env -i PATH="$PATH" HOME="$work/home" XDG_RUNTIME_DIR="$work/run" LANG=C.UTF-8 TZ=UTC \
      DBUS_SESSION_BUS_ADDRESS="unix:path=$work/run/no-bus" \
      XDG_CONFIG_HOME="$work/home/.config" XDG_DATA_HOME="$work/home/.local/share" \
      ASAN_OPTIONS="detect_leaks=0" UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1}" \
      xvfb-run -a -s "-screen 0 1400x900x24" "$0" --inside "$vesk" "$work" "$out"
  exit $?
fi

vesk=$2 work=$3 out=$4
here=$(dirname "$(realpath "$0")")
source "$here/vesk-start.sh"
step=start
shot() { /usr/bin/python3 "$here/x11-screenshot.py" "$out/keyboard-openbox-$1.png" || true; }
fail() {
  echo "FAIL: $step: $*" >&2
  shot failure
  [[ -n "${pid:-}" ]] && kill "$pid" 2>/dev/null
  exit 1
}
await() { local tenths=$1; shift; for ((i = 0; i < tenths; i++)); do "$@" && return 0; sleep 0.1; done; return 1; }

# ---- openbox, Outside and Vesk ----
# A busy X server may refuse a new client for a moment (see vesk-start.sh): a start that ended is made again.
wm_up() { wmctrl -m 2>/dev/null | grep -q '^Name: Openbox'; }
wm_started() { wm_up || ! kill -0 "$wm_pid" 2>/dev/null; }
for attempt in 1 2 3 4 5; do
  await_display || fail "no X display"
  openbox --sm-disable >>"$out/keyboard-openbox-wm.log" 2>&1 &
  wm_pid=$!
  await 600 wm_started
  wm_up && break
done
trap 'kill "$wm_pid" "${outside_pid:-}" 2>/dev/null || true' EXIT
wm_up || fail "openbox did not start ($(tail -n 3 "$out/keyboard-openbox-wm.log"))"

# Outside writes what its field holds after every key.
/usr/bin/python3 - "$work/outside.txt" <<'PY' &
import sys
import tkinter as tk
root = tk.Tk()
root.title("Outside")
root.geometry("420x90+940+770")
entry = tk.Entry(root)
entry.pack(fill="both", expand=True)
entry.focus_set()
entry.bind("<KeyRelease>", lambda _: open(sys.argv[1], "w").write(entry.get()))
root.mainloop()
PY
outside_pid=$!
oid=$(timeout 60 xdotool search --sync --onlyvisible --name '^Outside$' | head -n1) || fail "no Outside window"

launch_vesk --fresh "$out/keyboard-openbox-vesk.log" "$vesk" --no-desktop-services "$work/Vault"
wid=$(timeout 120 xdotool search --sync --onlyvisible --pid "$pid" --name 'Vesk$' | head -n1) || fail "no Vesk window"
xdotool windowmove "$wid" 0 0 windowsize "$wid" 1200 720
xdotool windowactivate --sync "$wid"

# The shown window of Vesk's with this exact title (none of openbox's frames carries one).
vesk_window() { xdotool search --all --onlyvisible --pid "$pid" --name "^$1\$" 2>/dev/null | head -n1; }
shown() { xdotool search --all --onlyvisible --pid "$pid" --name "^$1\$" >/dev/null 2>&1; }
exists() { xdotool getwindowname "$1" >/dev/null 2>&1; }
active_is() { [[ "$(xdotool getactivewindow 2>/dev/null)" == "$1" ]]; }
focus_is() { [[ "$(xdotool getwindowfocus 2>/dev/null)" == "$1" ]]; }
outside_has() { [[ "$(cat "$work/outside.txt" 2>/dev/null)" == "$1" ]]; }
where() { echo "focus $(xdotool getwindowfocus 2>&1), active $(xdotool getactivewindow 2>&1): $(xdotool getwindowname "$(xdotool getactivewindow 2>/dev/null)" 2>&1)"; }

# Openbox handles its requests in order: once the number of desktops it was asked for shows, it has handled
# every request sent before.
desktops=$(xdotool get_num_desktops)
wm_handled() {
  desktops=$((desktops == 4 ? 3 : 4))
  xdotool set_num_desktops "$desktops"
  await 300 eval '[[ "$(xdotool get_num_desktops)" == "$desktops" ]]' || fail "openbox did not answer"
}
# Everything Vesk and openbox were going to do about a dialog that has gone is done: the dialog's window was
# destroyed (after its opener's code ran on), Vesk answered a ping from its event loop, openbox handled what
# Vesk asked of it, and Vesk answered once more (a window given the keyboard by openbox has taken it).
settled() { # dialog-window sheet-window
  await 300 eval '! exists "$1"' || fail "the dialog's window was not destroyed"
  /usr/bin/python3 "$here/x11-ping.py" "$2" 60 || fail "Vesk did not answer"
  wm_handled
  /usr/bin/python3 "$here/x11-ping.py" "$2" 60 || fail "Vesk did not answer"
}

# Opens the dialog titled $2 with Return on the sheet $1; sets $dialog.
open_dialog() {
  xdotool key Return
  await 150 shown "$2" || fail "Return on the sheet showed no \"$2\" ($(where))"
  dialog=$(vesk_window "$2")
  await 100 focus_is "$dialog" || fail "the new dialog does not have the keyboard ($(where))"
}
# The user clicks into Outside's field and types there.
type_outside() {
  xdotool mousemove --window "$oid" 200 45 click 1
  await 100 focus_is "$oid" || fail "a click into Outside did not give it the keyboard ($(where))"
  typed="$typed$1"
  xdotool type --delay 30 "$1"
  await 100 outside_has "$typed" || fail "Outside did not get \"$1\" ($(cat "$work/outside.txt" 2>/dev/null))"
}
typed=

# Runs the rows over one sheet: $1 the sheet's title, $2 the dialog's, $3 the keys that open the sheet, $4 the
# name its pictures go by.
rows() {
  local sheet_title=$1 title=$2 keys=$3 name=$4 sheet
  step="$title: opening the sheet"
  xdotool windowactivate --sync "$wid"
  await 50 focus_is "$wid" || fail "the main window does not have the keyboard ($(where))"
  xdotool key --clearmodifiers "$keys"
  await 150 shown "$sheet_title" || fail "$keys showed no \"$sheet_title\""
  sheet=$(vesk_window "$sheet_title")
  await 100 focus_is "$sheet" || fail "the sheet does not have the keyboard ($(where))"
  # Return's default button asks for the folder; the pointer is put aside, on neither window.
  xdotool mousemove 1390 20

  step="$title: closed by the taskbar while Outside has the keyboard"
  open_dialog "$sheet" "$title"
  type_outside "elsewhere"
  wmctrl -c "$title"
  settled "$dialog" "$sheet"
  shot "$name-outside-kept"
  focus_is "$oid" || fail "Outside lost the keyboard ($(where))"
  active_is "$oid" || fail "Outside is not the active window ($(where))"
  # Return too, which on the sheet would open the dialog again: once Vesk has answered a ping sent after the
  # keys, it has handled any of them that reached it, and no window of that title exists.
  xdotool type --delay 30 " and on"
  xdotool key Return
  typed="$typed and on"
  await 100 outside_has "$typed" || fail "the next keys did not reach Outside ($(where); it has $(cat "$work/outside.txt"))"
  /usr/bin/python3 "$here/x11-ping.py" "$sheet" 60 || fail "Vesk did not answer"
  [[ -z "$(xdotool search --all --pid "$pid" --name "^$title\$" 2>/dev/null)" ]] ||
    fail "Return reached the sheet: it opened \"$title\" again"

  step="$title: closed by the taskbar while the dialog has the keyboard"
  xdotool windowactivate --sync "$sheet"
  await 100 focus_is "$sheet" || fail "the sheet does not have the keyboard ($(where))"
  open_dialog "$sheet" "$title"
  wmctrl -c "$title"
  settled "$dialog" "$sheet"
  focus_is "$sheet" || fail "the sheet did not get the keyboard back ($(where))"
  open_dialog "$sheet" "$title" # the next Return reaches the sheet

  step="$title: closed with Escape"
  xdotool key Escape
  settled "$dialog" "$sheet"
  shot "$name-back-in-the-sheet"
  focus_is "$sheet" || fail "the sheet did not get the keyboard back ($(where))"
  open_dialog "$sheet" "$title"
  xdotool key Escape
  settled "$dialog" "$sheet"
  xdotool key Escape # the sheet's Cancel
  await 150 eval '! shown "$sheet_title"' || fail "Escape did not close the sheet ($(where))"
}

rows "Import Notes" "Choose Vault Folder" ctrl+shift+i import
rows "Export" "Choose Destination" ctrl+shift+e export

step=quitting
xdotool windowactivate --sync "$wid"
xdotool key --clearmodifiers ctrl+q
await 300 eval '! kill -0 "$pid" 2>/dev/null' || fail "Ctrl+Q did not quit"
wait "$pid" || fail "vesk ended with status $? ($(tail -n 5 "$out/keyboard-openbox-vesk.log"))"
pid=
echo "PASS: under openbox the file dialogs leave the keyboard with another program and give it back to the sheet"
