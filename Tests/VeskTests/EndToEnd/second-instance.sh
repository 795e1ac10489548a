#!/usr/bin/env bash
# End-to-end run of a second launch while Vesk already runs, on a private X server: the running program is
# stopped (SIGSTOP), so it holds its socket but answers nothing, as a busy one would. A launch with a note's
# path then waits, says so, and ends with status 1 and a sentence when no answer comes; it never shows a
# window of its own. A launch whose wait ends with the running program answering again (SIGCONT after the
# first three seconds) hands the note over: the running window shows it, and still only one window is there.
# A note holding a table handed over to the running window, and given to a first launch, shows the table's
# text on screen (green in the note, counted in a picture of the window).
#
#   second-instance.sh VESK FIXTURE_VAULT OUTPUT_FOLDER
set -euo pipefail
here=$(dirname "$(realpath "$0")")

if [[ "${1:-}" != --inside ]]; then
  vesk=$(realpath "$1") fixture=$(realpath "$2") out=$3
  for tool in xvfb-run xdotool /usr/bin/python3; do
    command -v "$tool" >/dev/null || { echo "SKIP: $tool is not installed"; exit 77; }
  done
  mkdir -p "$out"; out=$(realpath "$out"); rm -f "$out"/second-instance-*
  work=$(mktemp -d /var/tmp/vesk-second-e2e-XXXXXX)
  trap 'rm -rf "$work"' EXIT
  mkdir -p "$work/home/.config/Vesk" "$work/run"; chmod 700 "$work/run"
  printf '[General]\nvesk.onboarded=true\n' >"$work/home/.config/Vesk/Vesk.conf"
  cp -r "$fixture" "$work/Vault"
  printf 'Above the table.\n\n| Fruit | Colour |\n|---|---|\n| <span style="color:#008000">Lime</span> | <span style="color:#008000">Green grass</span> |\n\nBelow the table.\n' \
    >"$work/Vault/Tables.md"
  env -i PATH="$PATH" HOME="$work/home" XDG_RUNTIME_DIR="$work/run" LANG=C.UTF-8 \
      DBUS_SESSION_BUS_ADDRESS="unix:path=$work/run/no-bus" \
      XDG_CONFIG_HOME="$work/home/.config" XDG_DATA_HOME="$work/home/.local/share" \
      ASAN_OPTIONS="detect_leaks=0" \
      xvfb-run -a -s "-screen 0 1400x900x24" "$0" --inside "$vesk" "$work/Vault" "$out"
  exit $?
fi

vesk=$2 vault=$3 out=$4
source "$here/vesk-start.sh"
shot() { /usr/bin/python3 "$here/x11-screenshot.py" "$out/second-instance-$1.png" ${2:+"$2"} || true; }
fail() {
  echo "FAIL: $*" >&2; shot failure
  kill -CONT "$pid" 2>/dev/null; kill "$pid" ${later:+"$later"} 2>/dev/null; exit 1
}
await() { local tenths=$1; shift; for ((i = 0; i < tenths; i++)); do "$@" && return 0; sleep 0.1; done; return 1; }
windows() { xdotool search --onlyvisible --name 'Vesk$' 2>/dev/null | wc -l; }

launch_vesk --fresh "$out/second-instance-vesk.log" "$vesk" --no-desktop-services "$vault"
wid=$(timeout 60 xdotool search --sync --onlyvisible --pid "$pid" --name 'Vesk$' | head -n1) || fail "no window"
sleep 2
[[ $(windows) == 1 ]] || fail "$(windows) windows at the start"

# The window that is there now (the one found at the start may have been replaced).
main_window() { xdotool search --onlyvisible --pid "$pid" --name 'Vesk$' 2>/dev/null | head -n1; }
# The table of Tables.md is drawn: its cells' green text is on screen, in a picture named $1. (The system's
# Python: a version manager's shim can take seconds to start on a loaded machine.)
python=/usr/bin/python3
table_drawn() {
  local window
  window=$(main_window) && [[ -n $window ]] &&
    "$python" "$here/x11-screenshot.py" "$out/second-instance-$1.png" "$window" &&
    (($("$python" "$here/green-pixels.py" "$out/second-instance-$1.png") > 40))
}
tables_titled() { xdotool getwindowname "$(main_window)" 2>/dev/null | grep -q '^Tables'; }

# A note with a table handed over, the first note the running window shows: it draws the table's text.
await_display || true
"$vesk" --no-desktop-services "$vault/Tables.md" >"$out/second-instance-3.log" 2>&1 ||
  fail "handing Tables.md over failed: $(cat "$out/second-instance-3.log")"
await 100 tables_titled || fail "the running Vesk did not show Tables.md: $(xdotool getwindowname "$(main_window)")"
await 30 table_drawn table-handed || fail "the table of the handed note is not drawn (see second-instance-table-handed.png)"

# Stopped for good: the launch waits, says so, and ends with a sentence; no second window ever shows.
kill -STOP "$pid"
later=
status=0
await_display || true
"$vesk" --no-desktop-services "$vault/Projects/Plan.md" >"$out/second-instance-1.log" 2>&1 & later=$!
for ((t = 0; t < 600; t++)); do
  kill -0 "$later" 2>/dev/null || break
  [[ $(windows) -le 1 ]] || fail "a second window showed while the first Vesk was stopped"
  sleep 0.1
done
kill -0 "$later" 2>/dev/null && fail "the second launch was still running after 60 s"
wait "$later" || status=$?
later=
[[ $status == 1 ]] || fail "the second launch ended with status $status: $(cat "$out/second-instance-1.log")"
grep -qF "isn’t answering yet. Waiting for it" "$out/second-instance-1.log" ||
  fail "the wait was not said: $(cat "$out/second-instance-1.log")"
grep -qF "didn’t answer, so this launch has ended" "$out/second-instance-1.log" ||
  fail "the end was not said: $(cat "$out/second-instance-1.log")"

# Answering again during the wait: the note goes to the running Vesk, which shows it.
await_display || true
"$vesk" --no-desktop-services "$vault/Projects/Plan.md" >"$out/second-instance-2.log" 2>&1 & later=$!
sleep 5
[[ $(windows) -le 1 ]] || fail "a second window showed while the first Vesk was stopped"
kill -CONT "$pid"
await 300 bash -c "! kill -0 $later 2>/dev/null" || fail "the second launch did not end once the first answered"
status=0; wait "$later" || status=$?; later=
[[ $status == 0 ]] || fail "the hand-over ended with status $status: $(cat "$out/second-instance-2.log")"
grep -qF "Waiting for it" "$out/second-instance-2.log" || fail "the wait was not said"
await 100 bash -c "xdotool getwindowname $wid | grep -q '^Plan'" ||
  fail "the running Vesk did not show the handed note: $(xdotool getwindowname "$wid")"
[[ $(windows) == 1 ]] || fail "$(windows) windows after the hand-over"
shot handed "$wid"

quit_vesk() {
  local window
  window=$(main_window) || true
  [[ -n "$window" ]] && { xdotool key --window "$window" ctrl+q 2>/dev/null || true; }
  await 100 bash -c "! kill -0 $pid 2>/dev/null" || kill "$pid"
  wait "$pid" 2>/dev/null || true
}
quit_vesk

# A first launch with the note's path: the window opens on it with its table drawn.
launch_vesk "$out/second-instance-vesk.log" "$vesk" --no-desktop-services "$vault/Tables.md"
await 300 tables_titled || fail "a launch with Tables.md did not show it"
await 30 table_drawn table-launched || fail "the table of the note given at launch is not drawn (see second-instance-table-launched.png)"
quit_vesk
echo "PASS: a second launch never starts a second Vesk; a handed or launched note draws its table"
