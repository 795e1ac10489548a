#!/usr/bin/env bash
# Typed text against other programs, in the real `vesk` on a private X server (xvfb-run, xdotool): each row
# opens "Projects/Plan.md" of a fresh copy of the fixture vault, types a line into it with real key events, at
# a person's pace (120 ms a key) or fast (25 ms a key), and acts on the note from outside while the line is
# typed: `mv` to another name, `rm`, `kill -9` of Vesk (then Vesk is started again, as a user would), `mv` of
# the whole vault folder, another program writing the note again and again (a temporary file renamed over
# it), a sync service rewriting it every 300 ms while ten lines are typed fast, several programs one after
# another, or git checking out another version. Then Vesk quits and every file
# is checked: every typed character is in the note, the file it was renamed to, a conflict copy or a
# "(recovered)" copy, and nothing is left held. Where a row checks what the
# window said, the window's texts are saved on quitting (VESK_SCREENSHOT_PATH) and read. One row presses the
# list keys (Return, Tab, Shift-Tab, Backspace) on lists, code and quotes, and checks the file byte for byte
# 1.2 s after each;
# another types list items with those keys while a sync service rewrites the note, ten times over, and checks
# that every copy of the note in the vault is one a banner names.
#
#   typed-text.sh VESK FIXTURE_VAULT OUTPUT_FOLDER
set -euo pipefail

if [[ "${1:-}" != --inside ]]; then
  vesk=$(realpath "$1") fixture=$(realpath "$2") out=$3
  for tool in xvfb-run xdotool Xvfb /usr/bin/python3; do
    command -v "$tool" >/dev/null || { echo "SKIP: $tool is not installed"; exit 77; }
  done
  mkdir -p "$out"
  out=$(realpath "$out")
  work=$(mktemp -d /var/tmp/vesk-typed-XXXXXX)
  trap 'rm -rf "$work"' EXIT
  env -i PATH="$PATH" LANG=C.UTF-8 ASAN_OPTIONS="detect_leaks=0" TYPED_ROWS="${TYPED_ROWS:-}" \
      UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1}" \
      xvfb-run -a -s "-screen 0 1400x900x24" "$0" --inside "$vesk" "$fixture" "$work" "$out"
  exit $?
fi

vesk=$2 fixture=$3 work=$4 out=$5
here=$(dirname "$0")
source "$here/vesk-start.sh"
# Each row runs in a subshell of its own: a failure ends its row, and the others still run.
fail() { echo "FAIL: $row: $*" >&2; [[ -n "${pid:-}" ]] && kill -9 "$pid" 2>/dev/null; exit 1; }
failed=()
# TYPED_ROWS (names separated by spaces) runs only those rows.
run_row() {
  local name=$1; shift
  [[ -z "${TYPED_ROWS:-}" || " $TYPED_ROWS " == *" $name "* ]] || return 0
  ( "$@" ) || failed+=("$name")
}
await() {
  local tenths=$1; shift
  for ((i = 0; i < tenths; i++)); do "$@" && return 0; sleep 0.1; done
  return 1
}

# A fresh home and vault for the row named $1; sets $home and $vault.
fresh() {
  row=$1
  home=$work/$row/home vault=$work/$row/Vault
  mkdir -p "$home/run" "$home/.config/Vesk" && chmod 700 "$home/run"
  printf '[General]\nvesk.onboarded=true\n' >"$home/.config/Vesk/Vesk.conf"
  cp -r "$fixture" "$vault"
  # The note list is newest first: Plan is the first row of "Recently changed".
  touch -d '2026-03-03 10:00' "$vault/Projects/Plan.md"
  touch -d '2026-03-02 10:00' "$vault/Welcome.md"
  touch -d '2026-03-01 10:00' "$vault/Journal/2026-03-01.md"
}

# Starts Vesk on $vault and selects Plan with the mouse (the first row of "Recently changed", below "Not yet
# filed" with Welcome and the organise row), as run-vesk.sh does; sets $pid and $wid.
start() {
  local -a env=(HOME="$home" XDG_RUNTIME_DIR="$home/run" XDG_CONFIG_HOME="$home/.config"
                XDG_DATA_HOME="$home/.local/share" DBUS_SESSION_BUS_ADDRESS="unix:path=$home/run/no-bus"
                VESK_SCREENSHOT_PATH="$out/typed-$row.png")
  launch_vesk "$out/typed-$row.log" env "${env[@]}" "$vesk" --no-desktop-services "$vault"
  # The first window found may still be replaced while Vesk opens the vault: the one that takes the size.
  placed() {
    wid=$(xdotool search --onlyvisible --pid "$pid" --name 'Vesk$' 2>/dev/null | tail -n1) && [[ -n $wid ]] &&
      xdotool windowmove "$wid" 0 0 windowsize "$wid" 1200 760 windowfocus --sync "$wid" 2>/dev/null &&
      [[ "$(xdotool getwindowgeometry "$wid" 2>/dev/null | grep -o '[0-9]*x[0-9]*')" == 1200x760 ]]
  }
  await 1200 placed || fail "no Vesk window ($(tail -n 5 "$out/typed-$row.log"))"
  sleep 1
  [[ "${1:-}" == --no-note ]] && return 0
  select_plan() { xdotool mousemove --window "$wid" 80 170 click 1; titled Plan; }
  await 600 select_plan || fail "selecting Plan did not show it (title: $(xdotool getwindowname "$wid"))"
  # The caret goes to the end of the note's text.
  sleep 1
  xdotool mousemove --window "$wid" 700 400 click 1
  xdotool key ctrl+End Return
}
titled() { [[ "$(xdotool getwindowname "$wid")" == "$1 — Vesk" ]]; }

quit() {
  xdotool windowfocus --sync "$wid" key --clearmodifiers ctrl+q
  await 300 bash -c "! kill -0 $pid 2>/dev/null" || fail "Ctrl+Q did not quit"
  wait "$pid" || fail "vesk ended with status $? ($(tail -n 5 "$out/typed-$row.log"))"
  pid=
}

# The texts the window showed when it quit, one a line.
window_texts() { cat "$out/typed-$row.txt" 2>/dev/null || true; }

# The vault's notes that hold the text $1, one a line, as vault-relative paths.
holding() { (cd "$vault" && grep -rlF --include='*.md' -- "$1" . | sed 's|^\./||' | sort); }
held_files() { compgen -G "$home/.local/share/Vesk/Held/*/*.json" || true; }
# The texts the held files hold now, each with the changes appended after its entry applied (as Vesk reads them
# back), one after another.
held_texts() {
  local file
  held_files | while IFS= read -r file; do
    /usr/bin/python3 - "$file" <<'PY' || true
import json, sys
lines = open(sys.argv[1], encoding="utf-8").read().split("\n")
text = json.loads(lines[0])["text"].encode("utf-16-le")  # offsets count UTF-16 code units
for line in lines[1:]:
    try:
        change = json.loads(line)
    except ValueError:
        break
    at, cut = 2 * int(change["at"]), 2 * int(change["cut"])
    text = text[:at] + change["put"].encode("utf-16-le") + text[at + cut:]
print(text.decode("utf-16-le"))
PY
  done
}

# A line of numbered words: $1 words with the prefix $2 ("w01 w02 …").
line_of() { local words=() i; for ((i = 1; i <= $1; i++)); do words+=("$(printf '%s%02d' "$2" "$i")"); done; echo "${words[*]}"; }

# ---- Renamed or deleted while typing: the line is in the file the note went to, every key of it ----
# $1 row name, $2 rename|delete, $3 milliseconds a key, $4 words, $5 seconds into the line.
outside_while_typing() {
  fresh "$1"
  local action=$2 delay=$3 words=$4 after=$5 line lands
  line=$(line_of "$words" w)
  start
  xdotool type --delay "$delay" "$line" &
  local typing=$!
  sleep "$after"
  if [[ $action == rename ]]; then
    mv "$vault/Projects/Plan.md" "$vault/Projects/Plan renamed.md"
    lands="Projects/Plan renamed.md"
  else
    rm "$vault/Projects/Plan.md"
    lands="Projects/Plan (recovered).md"
  fi
  wait "$typing"
  sleep 3 # the save delay, and the pane following the note
  quit
  [[ "$(holding "$line")" == "$lands" ]] ||
    fail "the typed line is not (only) in $lands: holding it: [$(holding "$line")]; holding w01: [$(holding w01)]
$(cat "$vault/$lands" 2>/dev/null)"
  [[ ! -e "$vault/Projects/Plan.md" ]] || fail "Plan.md is back after the $action"
  [[ -z "$(held_files)" ]] || fail "quitting left held text behind"
  echo "ok: $row"
}

run_row renamed-person outside_while_typing renamed-person rename 120 12 2
run_row deleted-person outside_while_typing deleted-person delete 120 12 2
run_row renamed-fast outside_while_typing renamed-fast rename 25 40 0.5
run_row deleted-fast outside_while_typing deleted-fast delete 25 40 0.5

# ---- The vault folder renamed while typing: Vesk follows it, and the line is in the note at the new place ----
vault_renamed_while_typing() {
  fresh "$1"
  local line moved="$work/$1/Vault moved"
  line=$(line_of 12 w)
  rm -f "$out/typed-$row.txt"
  start
  xdotool type --delay 120 "$line" &
  local typing=$!
  sleep 2
  mv "$vault" "$moved"
  wait "$typing"
  sleep 3
  quit
  [[ ! -e "$vault" ]] || fail "the old vault folder was made again: $(ls -R "$vault")"
  vault=$moved
  [[ "$(holding "$line")" == "Projects/Plan.md" ]] ||
    fail "the typed line is not (only) in the note at the new place: holding it: [$(holding "$line")]
$(cat "$vault/Projects/Plan.md")"
  window_texts | grep -qF "$moved" || fail "the window never said where the vault went: $(window_texts | tr '\n' '|')"
  [[ -z "$(held_files)" ]] || fail "quitting left held text behind"
  echo "ok: $row"
}

run_row vault-renamed vault_renamed_while_typing vault-renamed

# ---- Another program writes the note every 300 ms for 10 s while a line is typed: one conflict copy ----
outside_burst_while_typing() {
  fresh "$1"
  local line word missing=() dir
  line=$(line_of 16 b)
  dir=$vault/Projects
  start
  xdotool type --delay 120 "$line" &
  local typing=$!
  sleep 1
  # A temporary file renamed over the note, as editors and sync tools save.
  for ((i = 1; i <= 33; i++)); do
    printf '# Plan\n\noutside write %d\n' "$i" >"$dir/.Plan.md.part" && mv "$dir/.Plan.md.part" "$dir/Plan.md"
    sleep 0.3
  done
  wait "$typing"
  sleep 4 # the save delay and the re-check after the last write
  quit
  local copies
  copies=$(cd "$vault" && compgen -G 'Projects/Plan (conflict*).md' || true)
  [[ $(grep -c . <<<"$copies") == 1 ]] || fail "not exactly one conflict copy: [$copies]; $(ls "$dir")"
  for word in $line; do
    [[ -n "$(holding "$word")" ]] || missing+=("$word")
  done
  (( ${#missing[@]} == 0 )) || fail "typed words found in no file: ${missing[*]}; $(ls "$dir")
$(cat "$dir"/*.md)"
  [[ -z "$(held_files)" ]] || fail "quitting left held text behind"
  echo "ok: $row"
}

run_row outside-burst outside_burst_while_typing outside-burst

# ---- A sync service rewrites the note every 300 ms (a temporary file renamed over it, another device's version)
# while ten lines are typed fast (25 ms a key, about 10 s). Every typed line ends in the note or in a copy the
# banner names; no "(recovered)" copy is made whose every line the note already holds; a banner that says the
# text is in the note is true, and every copy it names is there. ----
sync_loop_while_typing() {
  fresh "$1"
  local lines=() line i n dir=$vault/Projects
  for ((i = 1; i <= 10; i++)); do lines+=("$(line_of 7 "y$(printf %02d "$i")w")"); done
  rm -f "$out/typed-$row.txt"
  start
  (
    for line in "${lines[@]}"; do
      xdotool type --delay 25 "$line" && xdotool key --delay 25 Return
    done
  ) &
  local typing=$!
  (
    n=0
    while kill -0 "$typing" 2>/dev/null; do
      n=$((n + 1))
      printf '# Plan\n\nFrom the other device, version %d\n' "$n" >"$dir/.Plan.md.sync" &&
        mv "$dir/.Plan.md.sync" "$dir/Plan.md"
      sleep 0.3
    done
  ) &
  local sync=$!
  wait "$typing"
  wait "$sync"
  # The last line reaches the note, then the re-check of Vesk's last write has passed.
  in_note() { grep -qF -- "${lines[9]}" "$dir/Plan.md"; }
  await 200 in_note || fail "the last typed line never reached the note: $(cat "$dir/Plan.md")"
  sleep 4
  quit
  local texts named=() copy missing=() redundant=()
  texts=$(window_texts)
  # The copies the banner names, by their names between typographic quotation marks.
  for copy in "$dir"/Plan\ \(*\).md; do
    [[ -e $copy ]] || continue
    grep -qF "“$(basename "$copy" .md)”" <<<"$texts" && named+=("$(basename "$copy")")
  done
  for line in "${lines[@]}"; do
    local found=no
    grep -qxF -- "$line" "$dir/Plan.md" && found=yes
    for copy in "${named[@]}"; do grep -qxF -- "$line" "$dir/$copy" && found=yes; done
    [[ $found == yes ]] || missing+=("$line")
  done
  (( ${#missing[@]} == 0 )) || fail "typed lines in neither the note nor a copy the banner names (${named[*]}): ${missing[*]}
banner: $(tr '\n' '|' <<<"$texts")
$(for f in "$dir"/Plan*.md; do echo "== $f"; cat "$f"; done)"
  for copy in "$dir"/Plan\ \(recovered*\).md; do
    [[ -e $copy ]] || continue
    local new=no
    while IFS= read -r line; do
      [[ -z ${line//[[:blank:]]/} ]] && continue
      grep -qxF -- "$line" "$dir/Plan.md" || new=yes
    done <"$copy"
    [[ $new == yes ]] || redundant+=("$(basename "$copy")")
  done
  (( ${#redundant[@]} == 0 )) || fail "recovered copies whose every line is in the note: ${redundant[*]}
$(for f in "$dir"/Plan*.md; do echo "== $f"; cat "$f"; done)"
  if grep -qF "Your text is in the note" <<<"$texts"; then
    for line in "${lines[@]}"; do
      grep -qxF -- "$line" "$dir/Plan.md" || fail "the banner says the text is in the note, but \"$line\" is not: $(cat "$dir/Plan.md")"
    done
  fi
  [[ -z "$(held_files)" ]] || fail "quitting left held text behind"
  echo "ok: $row ($(cd "$dir" && ls Plan\ \(*\).md 2>/dev/null | tr '\n' ',' || true))"
}

run_row sync-loop sync_loop_while_typing sync-loop

# ---- A sync service rewrites the note every 300 ms while list items are typed with the list keys: each item
# on a line of its own (Return), nested under the one before (Tab) and brought back out (Shift-Tab), which
# numbers the items anew while saves of earlier states of the list are still on their way. Run 10 times, each
# on a fresh start, fast (25 ms a key) and at a steadier pace (70 ms a key) in turn. Every copy of the note in
# the vault ("(recovered)" or a conflict copy) is one the window names in a banner, every typed item is in the
# note or in a copy the banner names, and no "(recovered)" copy is made of items that are all in the note. ----
# $1 row name, $2 milliseconds a key.
sync_list_keys() {
  fresh "$1"
  local delay=$2 dir=$vault/Projects i n word words=() texts copy stem named=() unnamed=() missing=() redundant=()
  rm -f "$out/typed-$row.txt"
  start
  (
    xdotool type --delay "$delay" "1. "
    for ((i = 1; i <= 6; i++)); do
      xdotool type --delay "$delay" "LK${i}a" && xdotool key --delay "$delay" Return
      xdotool type --delay "$delay" "LK${i}b" && xdotool key --delay "$delay" Tab Return
      xdotool type --delay "$delay" "LK${i}c" && xdotool key --delay "$delay" shift+Tab Return
    done
  ) &
  local typing=$!
  (
    n=0
    while kill -0 "$typing" 2>/dev/null; do
      n=$((n + 1))
      printf '# Plan\n\nFrom the other device, version %d\n' "$n" >"$dir/.Plan.md.sync" &&
        mv "$dir/.Plan.md.sync" "$dir/Plan.md"
      sleep 0.3
    done
  ) &
  local sync=$!
  wait "$typing"
  wait "$sync"
  for ((i = 1; i <= 6; i++)); do words+=("LK${i}a" "LK${i}b" "LK${i}c"); done
  in_note() { grep -qF -- "LK6c" "$dir/Plan.md"; }
  await 200 in_note || fail "the last typed item never reached the note: $(cat "$dir/Plan.md")"
  sleep 4 # the re-check of Vesk's last write
  quit
  texts=$(window_texts)
  shopt -s nullglob
  for copy in "$dir"/Plan\ \(*\).md; do
    stem=$(basename "$copy" .md)
    if grep -qF "“$stem”" <<<"$texts"; then named+=("$stem.md"); else unnamed+=("$stem.md"); fi
  done
  (( ${#unnamed[@]} == 0 )) || fail "copies no banner names: ${unnamed[*]}
banner: $(tr '\n' '|' <<<"$texts")
$(for f in "$dir"/Plan*.md; do echo "== $f"; cat "$f"; done)"
  for word in "${words[@]}"; do
    local found=no
    grep -qw -- "$word" "$dir/Plan.md" && found=yes
    for copy in "${named[@]}"; do grep -qw -- "$word" "$dir/$copy" && found=yes; done
    [[ $found == yes ]] || missing+=("$word")
  done
  (( ${#missing[@]} == 0 )) || fail "typed items in neither the note nor a copy the banner names: ${missing[*]}
$(for f in "$dir"/Plan*.md; do echo "== $f"; cat "$f"; done)"
  for copy in "$dir"/Plan\ \(recovered*\).md; do
    local new=no
    for word in $(grep -ow 'LK[0-9][abc]' "$copy"); do grep -qw -- "$word" "$dir/Plan.md" || new=yes; done
    [[ $new == yes ]] || redundant+=("$(basename "$copy")")
  done
  shopt -u nullglob
  (( ${#redundant[@]} == 0 )) || fail "recovered copies whose every item is in the note: ${redundant[*]}
$(for f in "$dir"/Plan*.md; do echo "== $f"; cat "$f"; done)"
  [[ -z "$(held_files)" ]] || fail "quitting left held text behind"
  echo "ok: $row ($(cd "$dir" && ls Plan\ \(*\).md 2>/dev/null | tr '\n' ',' || true))"
}

for ((run = 1; run <= 10; run++)); do
  run_row "sync-list-keys-$run" sync_list_keys "sync-list-keys-$run" $((run % 2 ? 25 : 70))
done

# ---- Several programs change the note in a row while a line is typed: an in-place edit (sed -i), two appends,
# then a temporary copy renamed over it. Every typed word and every outside line ends in some file. ----
outside_mixed_while_typing() {
  fresh "$1"
  local line word missing=() dir
  line=$(line_of 14 s)
  dir=$vault/Projects
  start
  xdotool type --delay 120 "$line" &
  local typing=$!
  sleep 0.8
  sed -i '6a outside sed line' "$dir/Plan.md"
  sleep 0.6
  printf 'outside append one\n' >>"$dir/Plan.md"
  printf 'outside append two\n' >>"$dir/Plan.md"
  sleep 0.5
  cp "$dir/Plan.md" "$dir/.Plan.md.swp" && printf 'outside renamed line\n' >>"$dir/.Plan.md.swp" &&
    mv "$dir/.Plan.md.swp" "$dir/Plan.md"
  wait "$typing"
  sleep 3
  quit
  for word in $line "outside sed line" "outside append one" "outside append two" "outside renamed line"; do
    [[ -n "$(holding "$word")" ]] || missing+=("$word")
  done
  (( ${#missing[@]} == 0 )) || fail "found in no file: ${missing[*]}; $(ls "$dir")
$(for f in "$dir"/*.md; do echo "== $f"; cat "$f"; done)"
  [[ -z "$(held_files)" ]] || fail "quitting left held text behind"
  echo "ok: $row"
}

run_row outside-mixed outside_mixed_while_typing outside-mixed

# ---- git checks out another version of the note while a line is typed (git unlinks the file and writes a
# new one): the typed line and the checked-out text both end in a file. ----
checkout_while_typing() {
  command -v git >/dev/null || { echo "ok: $1 (skipped: no git)"; return 0; }
  fresh "$1"
  local line word missing=() dir
  line=$(line_of 12 g)
  dir=$vault/Projects
  (cd "$vault" && git init -q && git add -A && git -c user.name=t -c user.email=t@t commit -qm one &&
     git checkout -qb other && printf 'from the other branch\n' >>Projects/Plan.md &&
     git -c user.name=t -c user.email=t@t commit -qam two && git checkout -q - &&
     touch -d '2026-03-03 10:00' Projects/Plan.md) || fail "could not make the repository"
  start
  xdotool type --delay 120 "$line" &
  local typing=$!
  sleep 1.5
  (cd "$vault" && git checkout -q other -- Projects/Plan.md) || fail "git checkout failed"
  wait "$typing"
  sleep 3
  quit
  for word in $line "from the other branch"; do
    [[ -n "$(holding "$word")" ]] || missing+=("$word")
  done
  (( ${#missing[@]} == 0 )) || fail "found in no file: ${missing[*]}; $(ls "$dir")
$(for f in "$dir"/*.md; do echo "== $f"; cat "$f"; done)"
  [[ -z "$(held_files)" ]] || fail "quitting left held text behind"
  echo "ok: $row"
}

run_row git-checkout checkout_while_typing git-checkout

# ---- kill -9 while typing, or just after the last key: the next start gives every key back ----
# $1 row name, $2 milliseconds a key, $3 the first part (typed to its end before the kill), $4 what is typed
# while the kill comes ("" for none), $5 seconds from the end of the first part to the kill, $6 what must come
# back: every key of the first part. One recovered copy holds it, or the note when the editor saved it before
# the kill.
killed_while_typing() {
  fresh "$1"
  local delay=$2 first=$3 rest=$4 after=$5 expect=$6
  start
  xdotool type --delay "$delay" "$first"
  # xdotool returns once the X server has the keys, not once Vesk has taken them: on a busy machine the last
  # keys can still wait in Vesk's queue, and a kill then would lose keys Vesk never saw. Vesk hands every
  # key it takes to its held text at once, so the first part counts as typed when the held text holds it.
  holds_first() { held_texts | grep -qF -- "$first"; }
  await 300 holds_first || fail "the held text never held the typed keys: [$(held_texts)]"
  if [[ -n $rest ]]; then xdotool type --delay "$delay" "$rest" & fi
  sleep "$after"
  kill -9 "$pid"
  wait "$pid" 2>/dev/null || true
  pid=
  [[ -n $rest ]] && wait
  start --no-note
  quit
  local copy="Projects/Plan (recovered).md" note="Projects/Plan.md" landed
  # When Vesk took the keys late, the editor's save (0.8 s after the last key it took) can come before the
  # kill: the text is then in the note, and the next start makes no copy that repeats it.
  if grep -qF -- "$expect" "$vault/$note"; then
    landed="in the note"
    [[ ! -e "$vault/$copy" ]] || fail "$copy repeats what the note holds: $(cat "$vault/$copy")"
  else
    landed="in the recovered copy"
    [[ -f "$vault/$copy" ]] || fail "nothing came back after the kill: $(ls -R "$vault")
$(cat "$vault/$note")"
    grep -qF -- "$expect" "$vault/$copy" || fail "$copy lacks \"$expect\": $(cat "$vault/$copy")"
  fi
  [[ ! -e "$vault/Projects/Plan (recovered 2).md" ]] || fail "more than one recovered copy: $(ls "$vault/Projects")"
  [[ -z "$(held_files)" ]] || fail "held text is left behind after the next start"
  echo "ok: $row ($landed)"
}

# Fast typing, 25 ms a key, killed right after its 47th and last key reached the held text, 1.2 s into the line.
first=$(line_of 12 k)
run_row killed-typing killed_while_typing killed-typing 25 "$first" "" 0 "$first"
first=$(line_of 5 j)
run_row killed-after-last-key killed_while_typing killed-after-last-key 120 "$first" "" 0.15 "$first"

# ---- List keys on the list CommonMark reads at the caret: Tab on "2. b" (its caret at the end), then Shift-Tab;
# Return at the end of "2. b", then Tab on the new item (a blank line comes before it: an empty item cannot
# interrupt the paragraph of "2. b"); Return on a list after a paragraph whose line starts
# with a year, on a ")" list, in fenced code, in a list in a block quote; Tab on "10. ten" (the number gets
# shorter) and a letter typed after it; Tab in indented code; Backspace after a year that continues a paragraph,
# after an item's marker and in fenced code. Each changes only the caret's list (every other
# line of the note stays as it was, byte for byte: a paragraph between two lists, a year opening a paragraph,
# a list meant to start at 3, a loose list, a tab indent, numbered lines in code and in HTML), and each is in
# the file 1.2 s after the key (the save delay of 0.8 s and the write), without a further key. A picture of the
# window after each. ----
list_keys() {
  fresh "$1"
  local note=$vault/Projects/Plan.md before expect
  before='1. a
2. b

A paragraph between the lists.

3) x
4) y

Intro:
2024. It was fun.

3. meant to start at three
4. next

A loose list:

1. loose one

2. loose two

3. loose three

1) paren
	2) tab indented

```
1. fenced one
2. fenced two
```

9. nine
10. ten

> 1. quoted a
> 2. quoted b

Some code:

    1. indented code
    2. more code

<div>
1. inside html
</div>
'
  printf '%s' "$before" >"$note"
  touch -d '2026-03-03 10:00' "$note"
  start --no-note
  select_plan() { xdotool mousemove --window "$wid" 80 170 click 1; titled Plan; }
  await 600 select_plan || fail "selecting Plan did not show it (title: $(xdotool getwindowname "$wid"))"
  sleep 1
  xdotool mousemove --window "$wid" 700 400 click 1
  holds() { [[ "$(cat "$note"; echo .)" == "$1." ]]; }
  # The caret to the end of the line that reads $1 in the text expected now: from the note's start, down.
  to_line() {
    local n
    n=$(printf '%s' "$expect" | awk -v want="$1" '$0 == want { print NR - 1; exit }')
    [[ -n $n ]] || fail "no line \"$1\" in the note"
    xdotool key ctrl+Home
    ((n == 0)) || xdotool key --repeat "$n" --delay 20 Down
    xdotool key End
  }
  # $1 the key (or "type:TEXT"), $2 the text before and $3 after, replaced once in what the file holds, $4 the
  # picture's name. The file must hold it once the save delay has passed: 0.8 s, and 0.4 s for the write,
  # counted on the clock from the moment the key was sent (a count of polling rounds would also count the
  # time each round takes to start its programs, which on a busy machine doubles the wait). The last look is
  # at 1.2 s.
  press() {
    local was=$expect sent now
    expect=${expect/"$2"/"$3"}
    [[ $expect != "$was" ]] || fail "$4: \"$2\" is not in the note"
    # The caret moves before the key (forty Down keys, 20 ms apart) may still be queued on a busy machine:
    # the clock starts for the key itself once the window has had time to take them.
    sleep 0.5
    if [[ $1 == type:* ]]; then xdotool type "${1#type:}"; else xdotool key "$1"; fi
    sent=${EPOCHREALTIME/./}
    until holds "$expect"; do
      now=${EPOCHREALTIME/./}
      ((now - sent < 1200000)) || fail "1.2 s after $1 ($4) the file is not as it should be:
$(diff <(printf '%s' "$expect") "$note")"
      # Never sleep past the 1.2 s mark: the last look is then.
      sleep "$(printf '0.%06d' $((now - sent > 1150000 ? 1200000 - (now - sent) : 50000)))"
    done
    now=${EPOCHREALTIME/./}
    echo "$4: in the file $(( (now - sent) / 1000 )) ms after the key"
    /usr/bin/python3 "$here/x11-screenshot.py" "$out/typed-$row-$4.png" "$wid" || fail "no picture after $4"
  }
  # The caret to the line that reads $1, $2 characters in.
  to_column() {
    to_line "$1"
    xdotool key Home
    xdotool key --repeat "$2" --delay 20 Right
  }
  expect=$before
  to_line '2. b'
  press Tab $'2. b\n' $'   1. b\n' tab
  press shift+Tab $'   1. b\n' $'2. b\n' tab-shift-tab
  press Return $'2. b\n' $'2. b\n3. \n' return
  press Tab $'2. b\n3. \n' $'2. b\n\n   1. \n' return-tab
  to_line '4. next'
  press Return $'4. next\n' $'4. next\n5. \n' return-after-a-year
  to_line '3) x'
  press Return $'3) x\n4) y\n' $'3) x\n4) \n5) y\n' return-parenthesis
  to_line '1. fenced one'
  press Return $'1. fenced one\n' $'1. fenced one\n\n' return-in-code
  to_line '10. ten'
  press Tab $'10. ten\n' $'   1. ten\n' tab-ten
  press type:X $'   1. ten\n' $'   1. tenX\n' tab-ten-typed
  to_line '> 2. quoted b'
  press Return $'> 2. quoted b\n' $'> 2. quoted b\n> 3. \n' return-quoted
  to_line '    1. indented code'
  press Tab $'    1. indented code\n' $'    1. indented code\t\n' tab-in-code
  # Backspace after "2024. ", which continues a paragraph, deletes one character; after "9. " the item's
  # marker goes and the list nested under it comes out with its text; in fenced code, one character.
  to_column '2024. It was fun.' 6
  press BackSpace $'2024. It was fun.\n' $'2024.It was fun.\n' backspace-year
  to_column '9. nine' 3
  press BackSpace $'9. nine\n   1. tenX\n' $'nine\n1. tenX\n' backspace-item
  to_column '2. fenced two' 3
  press BackSpace $'2. fenced two\n' $'2.fenced two\n' backspace-in-code
  quit
  holds "$expect" || fail "quitting changed the note: $(diff <(printf '%s' "$expect") "$note")"
  [[ -z "$(held_files)" ]] || fail "quitting left held text behind"
  echo "ok: $row"
}

run_row list-keys list_keys list-keys

(( ${#failed[@]} == 0 )) || { echo "FAIL: typed text rows: ${failed[*]}" >&2; exit 1; }
echo "PASS: typed text rows"
