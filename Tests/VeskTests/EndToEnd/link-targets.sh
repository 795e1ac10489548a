#!/usr/bin/env bash
# End-to-end run of following links in the real `vesk` on a private X server. The vault holds notes whose names
# have dots (Meeting 2024.01.05, Dr. Smith), two notes named Plan that differ by extension (Plan.md, Plan.txt),
# and Finance/Budget.md with the alias "Budget 2025"; Index.md links to each, one link a line:
#
#   [[Meeting 2024.01.05]]  [[Dr. Smith]]  [[Plan.txt]]  [[Plan]]  [[Budget 2025]]
#
# For each link, a Vesk of its own (the index kept between them): Index is handed to it, the links pane shown
# (Ctrl+Alt+1), and once the index holds the vault the link is Ctrl-clicked where the editor draws it (found in
# a picture of the window by the link colour). The window's title must name the linked note, and the links
# pane, read from the texts Vesk saves on quitting, must list Index as its one backlink, on that link's line.
# No note may be created on the way. Every link is tried, and every fault is reported at the end.
# The window's picture after each click is OUTPUT_FOLDER/link-targets-<note>.png (with its texts in .txt);
# the Index note before the clicks, with the links found in it, is link-targets-index.png.
#
#   link-targets.sh VESK OUTPUT_FOLDER
set -euo pipefail
here=$(dirname "$(realpath "$0")")

if [[ "${1:-}" != --inside ]]; then
  vesk=$(realpath "$1") out=$2
  for tool in xvfb-run xdotool /usr/bin/python3 /usr/bin/sqlite3; do
    command -v "$tool" >/dev/null || { echo "SKIP: $tool is not installed"; exit 77; }
  done
  mkdir -p "$out"; out=$(realpath "$out"); rm -f "$out"/link-targets-*
  work=$(mktemp -d /var/tmp/vesk-links-e2e-XXXXXX)
  trap 'rm -rf "$work"' EXIT
  mkdir -p "$work/home/.config/Vesk" "$work/run" "$work/Vault/Finance"; chmod 700 "$work/run"
  printf '[General]\nvesk.onboarded=true\n' >"$work/home/.config/Vesk/Vesk.conf"
  vault=$work/Vault
  printf '[[Meeting 2024.01.05]]\n\n[[Dr. Smith]]\n\n[[Plan.txt]]\n\n[[Plan]]\n\n[[Budget 2025]]\n' >"$vault/Index.md"
  printf 'Minutes of the meeting.\n' >"$vault/Meeting 2024.01.05.md"
  printf 'Appointments with the doctor.\n' >"$vault/Dr. Smith.md"
  printf 'The plan in Markdown.\n' >"$vault/Plan.md"
  printf 'The plan in plain text.\n' >"$vault/Plan.txt"
  printf -- '---\naliases:\n  - Budget 2025\n---\nThe numbers.\n' >"$vault/Finance/Budget.md"
  # Index is the newest note, the others older, so the lists have a known order.
  touch -d '2026-03-01 10:00' "$vault"/*.md "$vault"/*.txt "$vault/Finance/Budget.md"
  touch -d '2026-03-02 10:00' "$vault/Index.md"
  env -i PATH="$PATH" HOME="$work/home" XDG_RUNTIME_DIR="$work/run" LANG=C.UTF-8 \
      DBUS_SESSION_BUS_ADDRESS="unix:path=$work/run/no-bus" \
      XDG_CONFIG_HOME="$work/home/.config" XDG_DATA_HOME="$work/home/.local/share" \
      ASAN_OPTIONS="detect_leaks=0" UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1}" \
      xvfb-run -a -s "-screen 0 1400x900x24" "$0" --inside "$vesk" "$vault" "$out"
  exit $?
fi

vesk=$2 vault=$3 out=$4
source "$here/vesk-start.sh"
python=/usr/bin/python3
shot() { "$python" "$here/x11-screenshot.py" "$1" ${wid:+"$wid"} || true; }
fail() { echo "FAIL: $*" >&2; shot "$out/link-targets-failure.png"; [[ -n "${pid:-}" ]] && kill "$pid" 2>/dev/null; exit 1; }
await() { local tenths=$1; shift; for ((i = 0; i < tenths; i++)); do "$@" && return 0; sleep 0.1; done; return 1; }
visible_window() {
  local deadline=$((SECONDS + $3)) found
  while ((SECONDS < deadline)); do
    found=$(xdotool search --onlyvisible ${1:+--pid "$1"} --name "$2" 2>/dev/null | head -n1)
    [[ -n $found ]] && { echo "$found"; return 0; }
    sleep 0.2
  done
  return 1
}
titled() { [[ "$(xdotool getwindowname "$wid" 2>/dev/null)" == "$1 — Vesk" ]]; }
files() { (cd "$vault" && find . -type f -not -path './.vesk/*' | sort); }
before=$(files)

# The index as Vesk keeps it: whether it holds every note and the alias, and has resolved the alias's link (the
# full pass resolves links at its end). Ctrl-click asks the index, so the clicks wait for it.
index_db=
index_ready() {
  [[ -n $index_db ]] || index_db=$(find "$XDG_DATA_HOME/Vesk" -name index.sqlite 2>/dev/null | head -n1)
  [[ -n $index_db ]] && [[ $(/usr/bin/sqlite3 "file:$index_db?mode=ro" "SELECT
      (SELECT count(*) FROM notes WHERE relative_path IN ('Index.md', 'Meeting 2024.01.05.md', 'Dr. Smith.md',
                                                         'Plan.md', 'Plan.txt', 'Finance/Budget.md')) = 6
      AND EXISTS (SELECT 1 FROM links WHERE source_path = 'Index.md' AND target_name = 'Budget 2025'
                  AND target_resolved_path = 'Finance/Budget.md')" 2>/dev/null) == 1 ]]
}
# The links pane (the window's right part) no longer changes: its lists have loaded (a list still loading shows
# a spinning indicator). The editor's caret blinks, so the rest of the window is not compared.
settled() {
  shot "$out/link-targets-a.png" && sleep 1 && shot "$out/link-targets-b.png" &&
    "$python" "$here/same-box.py" "$out/link-targets-a.png" "$out/link-targets-b.png" 880 56 1200 760
}
# The places of the links as the editor draws them, top to bottom: blue text between the title row and the
# window's foot, left of the links pane. True once all of them are drawn.
found_links() {
  shot "$out/link-targets-screen.png"
  mapfile -t places < <("$python" "$here/link-rows.py" "$out/link-targets-screen.png" 270 130 870 750)
  ((${#places[@]} == ${#rows[@]}))
}

# link | the note it names | its title | the line of Index holding it (from 1)
rows=(
  "Meeting 2024.01.05|Meeting 2024.01.05.md|Meeting 2024.01.05|1"
  "Dr. Smith|Dr. Smith.md|Dr. Smith|3"
  "Plan.txt|Plan.txt|Plan|5"
  "Plan|Plan.md|Plan|7"
  "Budget 2025|Finance/Budget.md|Budget|9"
)
problems=()
for ((row = 0; row < ${#rows[@]}; row++)); do
  IFS='|' read -r link note title line <<<"${rows[row]}"
  name=link-targets-${note//\//-}
  VESK_SCREENSHOT_PATH="$out/$name.png" launch_vesk --fresh "$out/$name.log" "$vesk" --no-desktop-services "$vault"
  wid=$(visible_window "$pid" 'Vesk$' 120) || fail "[[$link]]: no Vesk window ($(tail -n 5 "$out/$name.log"))"
  xdotool windowmove "$wid" 0 0 windowsize "$wid" 1200 760 windowfocus --sync "$wid"
  # Index is opened the way the desktop opens a note: its file handed to the running Vesk.
  await_display || true
  "$vesk" --no-desktop-services "$vault/Index.md" >>"$out/$name.log" 2>&1 || fail "[[$link]]: handing Index over failed"
  await 200 titled Index || fail "[[$link]]: Index was not shown (title: $(xdotool getwindowname "$wid"))"
  xdotool windowfocus --sync "$wid"
  xdotool key --clearmodifiers ctrl+alt+1
  await 600 index_ready || fail "[[$link]]: the index did not take the vault"
  await 30 settled || true
  await 100 found_links ||
    fail "[[$link]]: ${#places[@]} links drawn in Index, not ${#rows[@]} (see link-targets-screen.png): ${places[*]}"
  ((row > 0)) || cp "$out/link-targets-screen.png" "$out/link-targets-index.png"
  read -r x y <<<"${places[row]}"
  xdotool mousemove --window "$wid" "$x" "$y"
  xdotool keydown ctrl click 1 keyup ctrl
  if ! await 200 titled "$title"; then
    problems+=("Ctrl-click on [[$link]] did not open $note (title: $(xdotool getwindowname "$wid"))")
  fi
  await 60 settled || true
  xdotool key --clearmodifiers ctrl+q
  await 300 bash -c "! kill -0 $pid 2>/dev/null" || fail "[[$link]]: Ctrl+Q did not quit"
  wait "$pid" || fail "[[$link]]: vesk ended with status $? ($(tail -n 5 "$out/$name.log"))"
  pid=
  # The backlinks of the note shown: Index, on the link's line, and nothing else from Index.
  listed=$(grep -E '^Index · .* · L[0-9]+$' "$out/$name.txt" || true)
  if grep -qE '^(Reading the link index…|Indexing the vault — )' "$out/$name.txt"; then
    problems+=("after Ctrl-click on [[$link]] the links pane had not loaded its lists before quitting ($name.png)")
  elif [[ "$listed" != "Index · [[$link]] · L$line" ]]; then
    problems+=("after Ctrl-click on [[$link]] the links pane lists as Index's backlinks: '${listed//$'\n'/; }', not '[[$link]] · L$line' ($name.png)")
  fi
done
rm -f "$out/link-targets-a.png" "$out/link-targets-b.png"

after=$(files)
if [[ "$after" != "$before" ]]; then
  changes=$(diff <(echo "$before") <(echo "$after") | tr '\n' ' ' || true)
  problems+=("following the links changed the vault's files: $changes")
fi
if ((${#problems[@]})); then
  printf 'FAIL: %s\n' "${problems[@]}" >&2
  exit 1
fi
echo "PASS: every link opened the note its backlinks show; pictures in $out/link-targets-*.png"
