#!/usr/bin/env bash
# End-to-end run of the real `vesk` program on a private X server (xvfb-run) with a temporary HOME and a
# copy of the fixture vault: find its window, select a note with the mouse, make a reminder in that note's
# folder (Ctrl+Alt+R) and a new note (Ctrl+N) with the keyboard, type into the new note and wait for its
# save, change the file from another process while it is open (the pane follows and the caret stays), rename
# it through the title row, paste an image into it, type into a second new note while another program writes
# it twice, quit with Ctrl+Q, then check the files on disk byte for byte. Vesk saves a picture of its window
# on quitting (VESK_SCREENSHOT_PATH) into the build tree. Then the start-up faces (startup-and-empty-states.sh),
# a first run from an empty home through the onboarding and the settings window (first-run.sh), a mention
# linked from the links pane and undone (links-pane.sh), and a saved page of SQLite's documentation shown in the
# document pane (document-page.sh).
#
#   run-vesk.sh VESK FIXTURE_VAULT OUTPUT_FOLDER
set -euo pipefail

if [[ "${1:-}" != --inside ]]; then
  vesk=$(realpath "$1") fixture=$(realpath "$2") out=$3
  for tool in xvfb-run xdotool Xvfb xclip; do
    command -v "$tool" >/dev/null || { echo "SKIP: $tool is not installed"; exit 77; }
  done
  mkdir -p "$out"
  out=$(realpath "$out")
  work=$(mktemp -d /var/tmp/vesk-e2e-XXXXXX)
  trap 'rm -rf "$work"' EXIT
  mkdir -p "$work/home" "$work/run"
  chmod 700 "$work/run"
  # Past the first run: the onboarding has its own run (first-run.sh).
  mkdir -p "$work/home/.config/Vesk"
  printf '[General]\nvesk.onboarded=true\n' >"$work/home/.config/Vesk/Vesk.conf"
  cp -r "$fixture" "$work/Vault"
  # The note list is newest first: make the order known.
  touch -d '2026-03-03 10:00' "$work/Vault/Projects/Plan.md"
  touch -d '2026-03-02 10:00' "$work/Vault/Welcome.md"
  touch -d '2026-03-01 10:00' "$work/Vault/Journal/2026-03-01.md"
  rm -f "$out/vesk-window.png"
  # No session bus: an address that fails at once, so nothing in the toolkit starts one (dbus-launch's
  # autolaunch) or waits for one.
  env -i PATH="$PATH" HOME="$work/home" XDG_RUNTIME_DIR="$work/run" LANG=C.UTF-8 \
      DBUS_SESSION_BUS_ADDRESS="unix:path=$work/run/no-bus" \
      XDG_CONFIG_HOME="$work/home/.config" XDG_DATA_HOME="$work/home/.local/share" \
      ASAN_OPTIONS="detect_leaks=0" UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1}" \
      VESK_SCREENSHOT_PATH="$out/vesk-window.png" \
      xvfb-run -a -s "-screen 0 1400x900x24" "$0" --inside "$vesk" "$work/Vault" "$out"
  exit $?
fi

vesk=$2 vault=$3 out=$4
source "$(dirname "$0")/vesk-start.sh"
fail() {
  echo "FAIL: $*" >&2
  /usr/bin/python3 "$(dirname "$0")/x11-screenshot.py" "$out/failure.png" 2>/dev/null || true
  [[ -n "${pid:-}" ]] && kill "$pid" 2>/dev/null
  exit 1
}
# Waits up to $1 tenths of a second for the command to succeed.
await() {
  local tenths=$1; shift
  for ((i = 0; i < tenths; i++)); do "$@" && return 0; sleep 0.1; done
  return 1
}

# The first visible window of a process (or of any, with "" for the pid) whose name matches, within some seconds.
# xdotool's own --sync wait gives up with an X error when a window it listed is gone before it looks at it (a
# short-lived window while the program starts), so the search is asked again until the time is up.
visible_window() {
  local deadline=$((SECONDS + $3)) found
  while ((SECONDS < deadline)); do
    found=$(xdotool search --onlyvisible ${1:+--pid "$1"} --name "$2" 2>/dev/null | head -n1)
    [[ -n $found ]] && { echo "$found"; return 0; }
    sleep 0.2
  done
  return 1
}

launch_vesk --fresh "$out/vesk.log" "$vesk" --no-desktop-services "$vault"

# With no window, the threads' stacks of the running program (when gdb is there) say where it waits.
stacks() {
  command -v gdb >/dev/null || return 0
  timeout 60 gdb -batch -p "$pid" -ex 'thread apply all bt 30' >"$out/vesk-stacks.txt" 2>&1 || true
  echo "stacks of every thread in $out/vesk-stacks.txt; the GUI thread's:"
  awk '/^Thread 1 /{f=1} /^Thread /&&!/^Thread 1 /{f=0} f' "$out/vesk-stacks.txt" | head -n 40
}
wid=$(visible_window "" 'Vesk$' 120) ||
  fail "no Vesk window ($(tail -n 5 "$out/vesk.log"))
$(stacks)"
xdotool windowmove "$wid" 0 0 windowsize "$wid" 1200 760 windowfocus --sync "$wid"

# A click on the first row of "Recently changed": the newest note, Projects/Plan.md. Above it are "Not yet
# filed" with the root note Welcome.md and the organise row. The window's title names the note shown.
titled() { [[ "$(xdotool getwindowname "$wid")" == "Plan — Vesk" ]]; }
select_first_row() { xdotool mousemove --window "$wid" 80 170 click 1; titled; }
await 100 select_first_row || fail "selecting a note did not show it (title: $(xdotool getwindowname "$wid"))"

xdotool key --clearmodifiers ctrl+alt+r
await 200 test -f "$vault/Projects/Reminder.md" || fail "Ctrl+Alt+R made no reminder beside the selected note"
xdotool key --clearmodifiers ctrl+n
await 200 test -f "$vault/Untitled.md" || fail "Ctrl+N made no new note"
[[ ! -s "$vault/Untitled.md" ]] || fail "the new note is not empty"

# The new note's editor has the keyboard once the pane shows it (the window's title names it): type, and the
# debounced save writes the text. Keys sent before that reach whatever had the focus, however loaded the machine.
has() { [[ "$(cat "$1" 2>/dev/null)" == "$2" ]]; }
untitled_shown() { [[ "$(xdotool getwindowname "$wid")" == "Untitled — Vesk" ]]; }
await 300 untitled_shown || fail "the new note was not shown (title: $(xdotool getwindowname "$wid"))"
sleep 1
xdotool type --delay 30 "Hello"
xdotool key Return
xdotool type --delay 30 "Body text"
await 600 has "$vault/Untitled.md" $'Hello\nBody text' || fail "typing was not saved: $(cat "$vault/Untitled.md")"

# Another program replaces the file while it is open; the pane follows and keeps the caret at the end of
# "Body text", so the next key lands there.
printf 'Hello\nBody text\nFrom outside\n' >"$vault/Untitled.tmp" && mv "$vault/Untitled.tmp" "$vault/Untitled.md"
sleep 5
xdotool type --delay 30 "!"
await 200 has "$vault/Untitled.md" $'Hello\nBody text!\nFrom outside' ||
  fail "the outside change was not followed with the caret kept: $(cat "$vault/Untitled.md")"

# Rename through the title row.
xdotool mousemove --window "$wid" 600 88 click 1
sleep 0.5
xdotool key ctrl+a
xdotool type --delay 30 "Greeting"
xdotool key Return
await 200 test -f "$vault/Greeting.md" || fail "renaming through the title row made no Greeting.md"
[[ ! -e "$vault/Untitled.md" ]] || fail "Untitled.md is still there after the rename"
sleep 2 # the pane reopens the note under its new name

# Paste an image at the end of the note: it lands in Attachments with an embed.
/usr/bin/python3 - "$out/pasted.png" <<'PY'
import struct, sys, zlib
def chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xffffffff)
rows = b"".join(b"\x00" + b"\xff\x00\x00" * 8 for _ in range(8))
open(sys.argv[1], "wb").write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", 8, 8, 8, 2, 0, 0, 0))
                              + chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b""))
PY
xclip -selection clipboard -t image/png -i "$out/pasted.png"
sleep 1
xdotool mousemove --window "$wid" 700 400 click 1
xdotool key ctrl+End
xdotool key --clearmodifiers ctrl+v
pasted() { compgen -G "$vault/Attachments/*.png" >/dev/null && grep -q '!\[\](Attachments/' "$vault/Greeting.md"; }
await 200 pasted || fail "pasting an image added no attachment and embed: $(cat "$vault/Greeting.md")"
# ---- Typed text against another program writing twice (self-contained; its check follows the quit) ----
# A second new note gets a line; another program writes the file 0.15 s later, inside the save delay (the
# pane keeps both: the line in the note, the other version beside it), and again 0.9 s after that, while
# the pane's own write is too recent for the watcher to report it. The line must survive in some file.
typed_line="Typed against two writers"
xdotool key --clearmodifiers ctrl+n
await 200 test -f "$vault/Untitled.md" || fail "Ctrl+N made no second new note"
await 300 untitled_shown || fail "the second new note was not shown (title: $(xdotool getwindowname "$wid"))"
sleep 2.5 # past the window in which the watcher drops the creation's own events
# Vesk holds typed text within a tenth of a second, well inside the save delay: once the held file has the
# whole line, every key has been taken and the save is still to come, however loaded the machine. The watcher
# starts before the first key, so no interpreter start lies between the hold and the outside write (the
# system's Python: a version manager's shim can take seconds to start on a loaded machine).
python=/usr/bin/python3
"$python" "$(dirname "$0")/held-text.py" --wait "$typed_line" "$XDG_DATA_HOME/Vesk/Held" &
held_watcher=$!
xdotool type --delay 30 "$typed_line"
wait "$held_watcher" || fail "the typed line was not held during the save delay"
printf 'First outside write\n' >"$vault/Untitled.md"
sleep 0.9
printf 'Second outside write\n' >"$vault/Untitled.md"
sleep 4 # past the re-check of the pane's own write
# ---- end of the block; the check is after the quit ----

xdotool key --clearmodifiers ctrl+q
await 300 bash -c "! kill -0 $pid 2>/dev/null" || fail "Ctrl+Q did not quit"
wait "$pid" || fail "vesk ended with status $? ($(tail -n 5 "$out/vesk.log"))"

grep -q '^remind:' "$vault/Projects/Reminder.md" || fail "the reminder note has no reminder"
attachment=$(cd "$vault" && ls Attachments/*.png)
[[ $(wc -w <<<"$attachment") == 1 ]] || fail "more than one attachment: $attachment"
cmp -s "$vault/$attachment" "$out/pasted.png" || fail "the attachment is not the pasted image"
printf 'Hello\nBody text!\nFrom outside\n![](%s)' "$attachment" | cmp -s - "$vault/Greeting.md" ||
  fail "Greeting.md is not what was typed, followed and pasted: $(cat "$vault/Greeting.md")"
# The typed line of the two-writers block is in some file of the vault, and quitting left no typed text held
# outside it (every save landed).
grep -rqF --include='*.md' "$typed_line" "$vault" || fail "the line typed against two writers is in no file:
$(grep -r . "$vault"/Untitled*.md)"
! compgen -G "$XDG_DATA_HOME/Vesk/Held/*/*.json" >/dev/null ||
  fail "quitting left held text behind: $(cat "$XDG_DATA_HOME"/Vesk/Held/*/*.json)"
for note in Welcome.md Projects/Plan.md Journal/2026-03-01.md; do
  cmp -s "$vault/$note" "$(dirname "$0")/../../Fixtures/EndToEndVault/$note" || fail "$note changed"
done
[[ "$(head -c 8 "$out/vesk-window.png" | od -An -tx1 | tr -d ' \n')" == 89504e470d0a1a0a ]] ||
  fail "no picture of the window"
source "$(dirname "$0")/startup-and-empty-states.sh"
source "$(dirname "$0")/first-run.sh"
source "$(dirname "$0")/links-pane.sh"
source "$(dirname "$0")/document-page.sh"
echo "PASS: window $wid, files checked, picture in $out/vesk-window.png"
