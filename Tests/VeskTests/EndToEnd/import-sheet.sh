#!/usr/bin/env bash
# End-to-end run of the import sheet on a private X server: File > Import Notes (Ctrl+Shift+I) over a copy of
# the fixture vault; an Obsidian vault (two notes, one picture) chosen in the folder dialog, switched to "Copy
# into Vesk" and imported; then a Notion export zip (two pages, one linking the other) chosen and imported. The
# files on disk are checked against what the plan's tiles and the report said (2 notes and 1 attachment; 2
# notes with the link rewritten). A picture of every step is saved as import-sheet-<step>.png.
#
#   import-sheet.sh VESK FIXTURE_VAULT OUTPUT_FOLDER
set -euo pipefail
here=$(dirname "$(realpath "$0")")

if [[ "${1:-}" != --inside ]]; then
  vesk=$(realpath "$1") fixture=$(realpath "$2") out=$3
  for tool in xvfb-run xdotool /usr/bin/python3; do
    command -v "$tool" >/dev/null || { echo "SKIP: $tool is not installed"; exit 77; }
  done
  mkdir -p "$out"; out=$(realpath "$out"); rm -f "$out"/import-sheet-*
  work=$(mktemp -d /var/tmp/vesk-import-e2e-XXXXXX)
  trap 'rm -rf "$work"' EXIT
  mkdir -p "$work/home/.config/Vesk" "$work/run"; chmod 700 "$work/run"
  printf '[General]\nvesk.onboarded=true\n' >"$work/home/.config/Vesk/Vesk.conf"
  cp -r "$fixture" "$work/Vault"
  # The Obsidian vault: two notes (one in a subfolder) and a picture beside it.
  mkdir -p "$work/Obsidian/.obsidian" "$work/Obsidian/Sub"
  printf '# Alpha\n\nSee [[Beta]].\n' >"$work/Obsidian/Alpha.md"
  printf 'Beta body\n' >"$work/Obsidian/Sub/Beta.md"
  printf '{}' >"$work/Obsidian/.obsidian/app.json"
  /usr/bin/python3 - "$work" <<'PY'
import base64, sys, zipfile
work = sys.argv[1]
open(work + "/Obsidian/Sub/pic.png", "wb").write(base64.b64decode(
    "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNk+M9QDwADhgGAWjR9awAAAABJRU5ErkJggg=="))
home, child = "0123456789abcdef0123456789abcdef", "fedcba9876543210fedcba9876543210"
with zipfile.ZipFile(work + "/notion.zip", "w") as z:
    z.writestr("Home %s.md" % home, "# Home\n\nGo to [Child](Home%%20%s/Child%%20%s.md)\n" % (home, child))
    z.writestr("Home %s/Child %s.md" % (home, child), "# Child\n\nChild body\n")
PY
  env -i PATH="$PATH" HOME="$work/home" XDG_RUNTIME_DIR="$work/run" LANG=C.UTF-8 \
      DBUS_SESSION_BUS_ADDRESS="unix:path=$work/run/no-bus" \
      XDG_CONFIG_HOME="$work/home/.config" XDG_DATA_HOME="$work/home/.local/share" \
      ASAN_OPTIONS="detect_leaks=0" \
      xvfb-run -a -s "-screen 0 1400x900x24" "$0" --inside "$vesk" "$work" "$out"
  exit $?
fi

vesk=$2 work=$3 out=$4
source "$here/vesk-start.sh"
vault=$work/Vault
shot() { /usr/bin/python3 "$here/x11-screenshot.py" "$out/import-sheet-$1.png" || true; }
fail() { echo "FAIL: $*" >&2; shot failure; kill "$pid" 2>/dev/null; exit 1; }
await() { local tenths=$1; shift; for ((i = 0; i < tenths; i++)); do "$@" && return 0; sleep 0.1; done; return 1; }
shown() { xdotool search --onlyvisible --name "$1" >/dev/null 2>&1; }
gone() { ! shown "$1"; }
# With no window manager a keyboard focus dropped on the root window follows the pointer into whatever window
# lies under it: the pointer rests on the bare root while a dialog is open, so only a sheet that takes the
# keyboard back itself gets the keys after it.
has_keyboard() {
  local focus
  focus=$(xdotool getwindowfocus 2>/dev/null) && [[ "$(xdotool getwindowname "$focus" 2>/dev/null)" == "$1" ]]
}
count() { find "$1" -type f -name "$2" 2>/dev/null | wc -l; }
# The report of an import that wrote everything leads with a green check mark, and no earlier step shows any
# green; the footer's Done comes in the same pass that builds the report. Return reaches Done only once that
# report is on screen: a Return while the import still runs meets a step without a default button and is lost,
# however long the files have been on disk. (The system's Python: a version manager's shim can take seconds to
# start on a loaded machine.)
report_shown() {
  local sheet
  sheet=$(xdotool search --onlyvisible --name '^Import Notes$' 2>/dev/null | head -n1) && [[ -n $sheet ]] &&
    /usr/bin/python3 "$here/x11-screenshot.py" "$work/sheet.png" "$sheet" 2>/dev/null &&
    (($(/usr/bin/python3 "$here/green-pixels.py" "$work/sheet.png") > 40))
}
await_report() {
  local deadline=$((SECONDS + 60))
  until report_shown; do
    ((SECONDS < deadline)) || fail "$1 showed no report of a complete import within a minute"
    sleep 0.2
  done
  await 100 has_keyboard 'Import Notes' || fail "the sheet does not have the keyboard on the $1 report"
}

launch_vesk --fresh "$out/import-sheet-vesk.log" "$vesk" --no-desktop-services "$vault"
wid=$(timeout 120 xdotool search --sync --onlyvisible --pid "$pid" --name 'Vesk$' | head -n1) || fail "no window"
xdotool windowmove "$wid" 0 0 windowsize "$wid" 1200 760 windowfocus --sync "$wid"
sleep 2

# ---- Obsidian, copied into the vault ----
xdotool key --clearmodifiers ctrl+shift+i
await 100 shown 'Import Notes' || fail "Ctrl+Shift+I showed no import sheet"
sleep 1; shot 1-choose
# Obsidian is selected: Return is "Choose Vault Folder…"; the folder is typed into the dialog's name field.
xdotool mousemove 1390 890
xdotool key Return
await 100 shown 'Choose Vault Folder' || fail "no folder dialog"
sleep 1
xdotool type --delay 20 "$work/Obsidian"
shot 2-folder-dialog
xdotool key Return
await 100 gone 'Choose Vault Folder' || fail "the folder dialog stayed"
await 50 has_keyboard 'Import Notes' || fail "the sheet did not take the keyboard back from the folder dialog"
sleep 3; shot 3-review-in-place
# "Copy into Vesk", the second segment of the mode choice, plans the folder again as a copy.
xdotool mousemove 416 258 click 1
sleep 3; shot 4-review-copy
xdotool key Return
imported=$vault/Imported
obsidian_written() { [[ $(find "$imported" -path '*/Obsidian */Sub/pic.png' 2>/dev/null | wc -l) == 1 ]]; }
await 200 obsidian_written || fail "the Obsidian import wrote no picture"
await_report "the Obsidian import"
shot 5-report-obsidian
obsidian=$(find "$imported" -maxdepth 1 -name 'Obsidian *' -type d | head -n1)
[[ -n "$obsidian" ]] || fail "no Imported/Obsidian folder"
# The plan's tiles said 2 notes and 1 attachment; the report "2 notes imported … 1 attachment".
[[ $(count "$obsidian" '*.md') == 2 ]] || fail "Obsidian notes on disk: $(find "$obsidian" -type f)"
[[ $(find "$obsidian" -type f ! -name '*.md' | wc -l) == 1 ]] || fail "Obsidian attachments on disk: $(find "$obsidian" -type f)"
cmp -s "$obsidian/Alpha.md" "$work/Obsidian/Alpha.md" || fail "Alpha.md is not a byte-for-byte copy"
cmp -s "$obsidian/Sub/pic.png" "$work/Obsidian/Sub/pic.png" || fail "pic.png is not a byte-for-byte copy"
[[ -d "$work/Obsidian/.obsidian" && -f "$work/Obsidian/Sub/Beta.md" ]] || fail "the Obsidian vault was changed"
xdotool key Return # Done
await 100 gone 'Import Notes' || fail "Done did not close the sheet"

# ---- Notion, from its export zip ----
# Without a window manager the closed sheet hands the keyboard back to nobody.
xdotool windowfocus --sync "$wid"
xdotool key --clearmodifiers ctrl+shift+i
await 100 shown 'Import Notes' || fail "the second Ctrl+Shift+I showed no sheet"
sleep 1
xdotool mousemove 337 216 click 1 # the Notion row
sleep 1; shot 6-choose-notion
xdotool mousemove 1390 890
xdotool key Return # "Choose .zip…"
await 100 shown 'Choose .zip' || fail "no file dialog for the zip"
sleep 1
xdotool type --delay 20 "$work/notion.zip"
xdotool key Return
await 100 gone 'Choose .zip' || fail "the zip dialog stayed"
await 50 has_keyboard 'Import Notes' || fail "the sheet did not take the keyboard back from the zip dialog"
sleep 3; shot 7-review-notion
xdotool key Return
await_report "the Notion import"
shot 8-report-notion
notion=$(find "$imported" -maxdepth 1 -name 'Notion *' -type d | head -n1)
[[ -n "$notion" ]] || fail "no Imported/Notion folder"
[[ $(count "$notion" '*.md') == 2 ]] || fail "Notion notes on disk: $(find "$notion" -type f)"
grep -qF '[[' "$notion/Home.md" || fail "the link to Child was not rewritten: $(cat "$notion/Home.md")"
grep -qF 'Child body' "$notion/Home/Child.md" || fail "Child.md: $(cat "$notion/Home/Child.md")"
xdotool key Return
await 100 gone 'Import Notes' || fail "Done did not close the second sheet"

xdotool windowfocus --sync "$wid"
xdotool key --clearmodifiers ctrl+q
await 300 bash -c "! kill -0 $pid 2>/dev/null" || fail "Ctrl+Q did not quit"
wait "$pid" || fail "vesk ended with status $? ($(tail -n 5 "$out/import-sheet-vesk.log"))"
echo "PASS: Obsidian copied and Notion imported through the sheet; pictures in $out/import-sheet-*.png"
