#!/usr/bin/env bash
# End-to-end run of the sidebar's foot and the detail column in the real `vesk`, on a private X server:
#   index-status-rebuilding  a vault of 3,000 notes opened for the first time: the progress bar at the foot of
#                            the sidebar fills while the index is rebuilt;
#   index-status-done        the rebuild over: the bar is gone and the session's status line counts the notes
#                            (Vesk's own picture on quitting, with the texts it shows beside it);
#   index-status-no-index    a vault whose index cannot be made (its ".vesk" is a file): the sidebar lists the
#                            note with the workspace's status under it, the detail column is the placeholder
#                            "No vault open" and the banner says the search index is unavailable.
#
#   index-status.sh VESK OUTPUT_FOLDER
set -euo pipefail
here=$(dirname "$(realpath "$0")")
notes=3000

if [[ "${1:-}" != --inside ]]; then
  vesk=$(realpath "$1") out=$2
  for tool in xvfb-run xdotool /usr/bin/python3; do
    command -v "$tool" >/dev/null || { echo "SKIP: $tool is not installed"; exit 77; }
  done
  mkdir -p "$out"; out=$(realpath "$out"); rm -f "$out"/index-status-*
  work=$(mktemp -d /var/tmp/vesk-index-e2e-XXXXXX)
  trap 'rm -rf "$work"' EXIT
  # Small notes in thirty folders, each linking the next and carrying a tag.
  for ((f = 0; f < 30; f++)); do mkdir -p "$work/Big/Folder $f"; done
  for ((i = 0; i < notes; i++)); do
    printf '# Note %d\n\nA few words on topic %d, then [[Note %d]] and #tag%d.\n' \
      "$i" $((i % 97)) $(((i + 1) % notes)) $((i % 13)) >"$work/Big/Folder $((i % 30))/Note $i.md"
  done
  mkdir -p "$work/Indexless"
  printf 'A note in a vault without an index.\n' >"$work/Indexless/Plan.md"
  printf 'not a folder' >"$work/Indexless/.vesk"
  env -i PATH="$PATH" LANG=C.UTF-8 ASAN_OPTIONS="detect_leaks=0" \
      UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1}" \
      xvfb-run -a -s "-screen 0 1400x900x24" "$0" --inside "$vesk" "$work" "$out"
  exit $?
fi

vesk=$2 work=$3 out=$4
source "$here/vesk-start.sh"
python=/usr/bin/python3
shot() { "$python" "$here/x11-screenshot.py" "$1" ${2:+"$2"}; }
fail() {
  echo "FAIL: $*" >&2
  shot "$out/index-status-failure.png" || true
  [[ -n "${pid:-}" ]] && kill "$pid" 2>/dev/null
  exit 1
}
await() { local tenths=$1; shift; for ((i = 0; i < tenths; i++)); do "$@" && return 0; sleep 0.1; done; return 1; }

# Runs vesk on the vault $2 with a fresh home named $1, past the first run, with no session bus; its picture
# and texts on quitting go to $out/index-status-$3.png and .txt.
start_vesk() {
  local home=$work/$1
  mkdir -p "$home/run" "$home/.config/Vesk" && chmod 700 "$home/run"
  printf '[General]\nvesk.onboarded=true\n' >"$home/.config/Vesk/Vesk.conf"
  HOME="$home" XDG_RUNTIME_DIR="$home/run" XDG_CONFIG_HOME="$home/.config" XDG_DATA_HOME="$home/.local/share" \
    DBUS_SESSION_BUS_ADDRESS="unix:path=$home/run/no-bus" VESK_SCREENSHOT_PATH="$out/index-status-$3.png" \
    launch_vesk "$out/index-status.log" "$vesk" --no-desktop-services "$work/$2"
  local deadline=$((SECONDS + 120))
  until wid=$(xdotool search --onlyvisible --pid "$pid" --name 'Vesk$' 2>/dev/null | head -n1) && [[ -n $wid ]]; do
    ((SECONDS < deadline)) || fail "no Vesk window ($(tail -n 5 "$out/index-status.log"))"
    sleep 0.2
  done
  xdotool windowmove "$wid" 0 0 windowsize "$wid" 1200 760
}
quit_vesk() {
  xdotool key --clearmodifiers ctrl+q
  await 300 bash -c "! kill -0 $pid 2>/dev/null" || fail "Ctrl+Q did not quit ($1)"
  wait "$pid" || fail "vesk ended with status $? ($1: $(tail -n 5 "$out/index-status.log"))"
  pid=
  [[ -s "$out/index-status-$1.png" && -s "$out/index-status-$1.txt" ]] || fail "no picture or texts of the window ($1)"
}
shows() { grep -qF -- "$2" "$out/index-status-$1.txt" || fail "$1: the window does not show \"$2\"; it shows: $(tr '\n' '|' <"$out/index-status-$1.txt")"; }

# The place of the progress bar at the foot of the sidebar (the window is 1200 × 760): two numbers, the length
# of the bar's frame (0 without a bar) and how many pixels of it are filled.
bar() {
  local found
  found=$("$python" "$here/progress-bar.py" "$1" 4 722 90 16) || fail "progress-bar.py could not read $1"
  read -r frame filled <<<"$found"
}

# ---- The first opening of a large vault ----
start_vesk big Big done
opened=$SECONDS
# Pictures of the window until one shows the bar with some of it filled.
rebuilding=
for ((t = 0; t < 600; t++)); do
  shot "$out/index-status-probe.png" "$wid" 2>/dev/null || { sleep 0.1; continue; }
  bar "$out/index-status-probe.png"
  if ((frame >= 50 && filled > 20)); then
    mv "$out/index-status-probe.png" "$out/index-status-rebuilding.png"
    rebuilding=1
    break
  fi
  sleep 0.1
done
[[ -n $rebuilding ]] || fail "no progress bar filling at the foot of the sidebar while the index of $notes notes was rebuilt"
# Then until the bar has gone, twice in a row.
gone=0
for ((t = 0; t < 1200 && gone < 2; t++)); do
  shot "$out/index-status-probe.png" "$wid" 2>/dev/null || { sleep 0.1; continue; }
  bar "$out/index-status-probe.png"
  if ((frame < 40)); then gone=$((gone + 1)); else gone=0; fi
  sleep 0.2
done
rm -f "$out/index-status-probe.png"
((gone == 2)) || fail "the progress bar did not go once the index was rebuilt"
echo "the bar showed and went within $((SECONDS - opened)) s of the window"
quit_vesk done
shows done "$notes notes"
! grep -qF "Indexing" "$out/index-status-done.txt" || fail "the status still says the index is being rebuilt"

# ---- A vault without an index ----
start_vesk indexless Indexless no-index
sleep 3 # listed and laid out
quit_vesk no-index
shows no-index "No vault open"
shows no-index "Open a vault to start writing."
shows no-index "Search index unavailable"
shows no-index "1 note"
echo "PASS: pictures in $out/index-status-*.png"
