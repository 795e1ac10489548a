#!/usr/bin/env bash
# The export sheet with real keys on a private X server: Ctrl+Shift+E opens it over the fixture vault (with a
# few hundred generated notes added, so an export runs long enough to be seen). Return asks for a destination in
# the folder panel, answered by typing a path. The vault goes out as Markdown (every note compared byte for
# byte), then as Word documents (each package checked with `unzip -t`, one converted to text by LibreOffice when
# it is installed), then into a folder inside the vault (refused, nothing written there) and as PDF stopped with
# Escape (nothing left in the destination). No window manager runs: after the panel the sheet itself takes the
# keyboard back, so Return presses Done. Every step is pictured into the output folder as export-*.png.
#
#   export-sheet.sh VESK FIXTURE_VAULT OUTPUT_FOLDER
set -euo pipefail

if [[ "${1:-}" != --inside ]]; then
  vesk=$(realpath "$1") fixture=$(realpath "$2") out=$3
  for tool in xvfb-run xdotool Xvfb /usr/bin/python3 unzip; do
    command -v "$tool" >/dev/null || { echo "SKIP: $tool is not installed"; exit 77; }
  done
  mkdir -p "$out"
  out=$(realpath "$out")
  work=$(mktemp -d /var/tmp/vesk-export-XXXXXX)
  trap 'rm -rf "$work"' EXIT
  mkdir -p "$work/home/.config/Vesk" "$work/run" "$work/home/Downloads"
  chmod 700 "$work/run"
  printf '[General]\nvesk.onboarded=true\n' >"$work/home/.config/Vesk/Vesk.conf"
  cp -r "$fixture" "$work/Vault"
  mkdir -p "$work/Vault/Generated"
  for i in $(seq -w 1 300); do
    printf -- '---\ntags: [generated]\n---\n# Generated %s\n\nSome text of note %s, with a [[Welcome]] link.\n' "$i" "$i" \
      >"$work/Vault/Generated/Note $i.md"
  done
  rm -f "$out"/export-*.png
  # The PDF export runs the web engine, which as root needs its sandbox off.
  env -i PATH="$PATH" HOME="$work/home" XDG_RUNTIME_DIR="$work/run" LANG=C.UTF-8 TZ=UTC \
      DBUS_SESSION_BUS_ADDRESS="unix:path=$work/run/no-bus" QTWEBENGINE_DISABLE_SANDBOX=1 \
      XDG_CONFIG_HOME="$work/home/.config" XDG_DATA_HOME="$work/home/.local/share" \
      ASAN_OPTIONS="detect_leaks=0" UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1}" \
      xvfb-run -a -s "-screen 0 1400x900x24" "$0" --inside "$vesk" "$work/Vault" "$out" "$work"
  exit $?
fi

vesk=$2 vault=$3 out=$4 work=$5
here=$(dirname "$(realpath "$0")")
source "$here/vesk-start.sh"
fail() { echo "FAIL: $*" >&2; [[ -n "${pid:-}" ]] && kill "$pid" 2>/dev/null; exit 1; }
await() {
  local tenths=$1; shift
  for ((i = 0; i < tenths; i++)); do "$@" && return 0; sleep 0.1; done
  return 1
}

launch_vesk --fresh "$out/export-vesk.log" "$vesk" --no-desktop-services "$vault"
wid=$(timeout 120 xdotool search --all --sync --onlyvisible --pid "$pid" --name 'Vesk$' | head -n1) ||
  fail "no Vesk window ($(tail -n 5 "$out/export-vesk.log"))"
xdotool windowmove "$wid" 0 0 windowsize "$wid" 1200 760 windowfocus --sync "$wid"
sleep 2 # the notes are listed

window_named() {
  local w
  for w in $(xdotool search --all --onlyvisible --pid "$pid" "" 2>/dev/null); do
    [[ "$(xdotool getwindowname "$w" 2>/dev/null)" == "$1" ]] && { echo "$w"; return 0; }
  done
  return 1
}
picture() { /usr/bin/python3 "$here/x11-screenshot.py" "$out/export-$1.png" ${2:+"$2"} || fail "no picture of $1"; }
open_sheet() {
  xdotool windowfocus --sync "$wid"
  xdotool key --clearmodifiers ctrl+shift+e
  await 100 window_named Export >/dev/null || fail "Ctrl+Shift+E showed no export sheet"
  sheet=$(window_named Export)
  xdotool windowmove "$sheet" 150 60 windowfocus --sync "$sheet"
  sleep 0.5
}
# Return presses "Choose Destination…"; the panel is answered with the folder $1. The pointer rests on the
# bare root window meanwhile: with no window manager, a keyboard focus dropped on the root would follow the
# pointer into whatever window lies under it, and so hide a sheet that did not take the keyboard back.
export_to() {
  xdotool mousemove 1390 890
  xdotool key Return
  await 100 window_named "Choose Destination" >/dev/null || fail "\"Choose Destination…\" showed no folder panel"
  local panel
  panel=$(window_named "Choose Destination")
  xdotool windowmove "$panel" 200 100 windowfocus --sync "$panel"
  sleep 0.5
  xdotool key ctrl+a
  xdotool type --delay 5 "$1"
  if [[ -n "${2:-}" ]]; then picture "$2" "$panel"; fi
  xdotool key Return
  await 100 eval '! window_named "Choose Destination" >/dev/null' || fail "the folder panel did not take $1"
}
focused() { [[ "$(xdotool getwindowfocus 2>/dev/null)" == "$1" ]]; }
close_sheet() {
  await 50 focused "$sheet" || fail "the sheet does not have the keyboard (focus: $(xdotool getwindowfocus 2>&1))"
  xdotool key Return # "Done"
  await 100 eval '! window_named Export >/dev/null' || fail "the sheet did not close"
}

# ---- Markdown: the default format; the export is the vault's notes byte for byte ----
open_sheet
picture 1-configure "$sheet"
mkdir -p "$work/out-md"
export_to "$work/out-md" 2-panel
await 600 test -d "$work/out-md/Vault" || fail "the Markdown export wrote no Vault folder"
sleep 1
picture 3-markdown-finished "$sheet"
(cd "$vault" && find . -name '*.md' -print0) | while IFS= read -r -d '' note; do
  cmp -s "$vault/$note" "$work/out-md/Vault/$note" || fail "the Markdown export of $note is not the note byte for byte"
done
[[ -z "$(find "$work/out-md" -name '.vesk-export-*')" ]] || fail "the Markdown export left its staging folder"
close_sheet

# ---- Word: the fourth format, chosen with the arrow keys; running pictured; each package a sound zip ----
open_sheet
xdotool key Down Down Down
sleep 0.3
picture 4-word-chosen "$sheet"
mkdir -p "$work/out-docx"
export_to "$work/out-docx"
sleep 0.3
picture 5-word-running "$sheet"
await 1200 test -d "$work/out-docx/Vault" || fail "the Word export wrote no Vault folder"
sleep 1
picture 6-word-finished "$sheet"
count=0
while IFS= read -r -d '' docx; do
  unzip -tq "$docx" >/dev/null || fail "$docx is not a sound zip package"
  count=$((count + 1))
done < <(find "$work/out-docx/Vault" -name '*.docx' -print0)
notes=$(find "$vault" -name '*.md' | wc -l)
[[ $count == "$notes" ]] || fail "the Word export wrote $count documents for $notes notes"
if command -v soffice >/dev/null; then
  mkdir -p "$work/lo-home" "$work/txt"
  HOME="$work/lo-home" timeout 180 soffice --headless --convert-to txt:Text --outdir "$work/txt" \
    "$work/out-docx/Vault/Generated/Note 007.docx" >"$out/export-soffice.log" 2>&1 ||
    fail "LibreOffice could not read the Word document: $(tail -n 3 "$out/export-soffice.log")"
  grep -q "Some text of note 007" "$work/txt/Note 007.txt" ||
    fail "LibreOffice read no note text from the Word document: $(cat "$work/txt/Note 007.txt")"
  echo "export: LibreOffice read the Word document"
else
  echo "export: LibreOffice is not installed; the Word documents were checked with unzip -t only"
fi
close_sheet

# ---- A folder inside the vault: the exporter's refusal; nothing is written there ----
open_sheet
before=$(find "$vault/Journal" | sort | md5sum)
export_to "$vault/Journal"
sleep 1
picture 7-inside-vault-failed "$sheet"
[[ "$(find "$vault/Journal" | sort | md5sum)" == "$before" ]] || fail "an export wrote into the vault"
await 50 focused "$sheet" || fail "the failed sheet does not have the keyboard (focus: $(xdotool getwindowfocus 2>&1))"
xdotool key Escape # "Start Over"
sleep 0.5
picture 8-start-over "$sheet"
xdotool key Escape # "Cancel"
await 100 eval '! window_named Export >/dev/null' || fail "Escape did not close the sheet in the configure step"

# ---- PDF stopped with Escape: the stop is explained, and nothing reaches the destination ----
open_sheet
xdotool key Down Down
mkdir -p "$work/out-pdf"
export_to "$work/out-pdf"
await 100 eval 'compgen -G "$work/out-pdf/.vesk-export-*" >/dev/null' || fail "the PDF export did not start"
sleep 1
xdotool key Escape
picture 9-stopping "$sheet"
await 600 eval '! compgen -G "$work/out-pdf/.vesk-export-*" >/dev/null' || fail "the stopped PDF export did not end"
sleep 1
picture 10-cancelled "$sheet"
[[ -z "$(ls -A "$work/out-pdf")" ]] || fail "the stopped PDF export left something: $(ls -A "$work/out-pdf")"
close_sheet

xdotool windowfocus --sync "$wid"
xdotool key --clearmodifiers ctrl+q
await 300 bash -c "! kill -0 $pid 2>/dev/null" || fail "Ctrl+Q did not quit"
wait "$pid" || fail "vesk ended with status $? ($(tail -n 5 "$out/export-vesk.log"))"
pid=
echo "PASS: exports checked; pictures in $out/export-*.png"
