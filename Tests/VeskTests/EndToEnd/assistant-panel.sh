#!/usr/bin/env bash
# End-to-end run of the assistant panel in the real `vesk` on a private X server, with a loopback server
# playing a local model behind Ollama's address (127.0.0.1:11434, the application's default): show the panel
# (Ctrl+Alt+2), type a question and watch its answer stream, then show a note (a second launch with its path)
# and run Tighten (Meta+Ctrl+T) until its approval sheet is up; then ask a question answered with a plan and
# apply it from the review sheet: the turn reports what was done and what was refused, and why. Checks the
# requests the model got and the window's texts; saves a picture at each step into OUTPUT_FOLDER.
# Exit 77 (skipped) without the X tools or when something already listens on the Ollama port.
#
#   assistant-panel.sh VESK FIXTURE_VAULT OUTPUT_FOLDER
set -euo pipefail
here=$(dirname "$(realpath "$0")")

if [[ "${1:-}" != --inside ]]; then
  vesk=$(realpath "$1") fixture=$(realpath "$2") out=$3
  for tool in xvfb-run xdotool /usr/bin/python3; do
    command -v "$tool" >/dev/null || { echo "SKIP: $tool is not installed"; exit 77; }
  done
  if (exec 3<>/dev/tcp/127.0.0.1/11434) 2>/dev/null; then
    echo "SKIP: something already listens on 127.0.0.1:11434"; exit 77
  fi
  mkdir -p "$out"; out=$(realpath "$out"); rm -f "$out"/assistant-*.png "$out"/assistant-window.txt "$out/assistant-requests.txt"
  work=$(mktemp -d /var/tmp/vesk-assistant-e2e-XXXXXX)
  trap 'rm -rf "$work"' EXIT
  mkdir -p "$work/home/.config/Vesk" "$work/run"; chmod 700 "$work/run"
  printf '[General]\nvesk.onboarded=true\nvesk.ai.provider=ollama\nvesk.ai.model=llama3.2:latest\n' \
      >"$work/home/.config/Vesk/Vesk.conf"
  cp -r "$fixture" "$work/Vault"
  # A folder link out of the vault: plan steps through it must be refused, and said so.
  mkdir -p "$work/Outside" && ln -s "$work/Outside" "$work/Vault/Linked"
  env -i PATH="$PATH" HOME="$work/home" XDG_RUNTIME_DIR="$work/run" LANG=C.UTF-8 \
      DBUS_SESSION_BUS_ADDRESS="unix:path=$work/run/no-bus" \
      XDG_CONFIG_HOME="$work/home/.config" XDG_DATA_HOME="$work/home/.local/share" \
      ASAN_OPTIONS="detect_leaks=0" VESK_SCREENSHOT_PATH="$out/assistant-window.png" \
      xvfb-run -a -s "-screen 0 1400x900x24" "$0" --inside "$vesk" "$work/Vault" "$out"
  exit $?
fi

vesk=$2 vault=$3 out=$4
source "$here/vesk-start.sh"
shot() { /usr/bin/python3 "$here/x11-screenshot.py" "$out/assistant-$1.png" ${2:+"$2"}; }
fail() { echo "FAIL: $*" >&2; shot failure || true; kill "$pid" "$fake" 2>/dev/null; exit 1; }
# Windows of Vesk whose title matches: xdotool search matches windows meeting ANY of its conditions unless told
# --all, and every window of the process meets --pid, the main window included.
named() { xdotool search --all --onlyvisible --pid "$pid" --name "$1" 2>/dev/null | head -n1; }
await() { local tenths=$1; shift; for ((i = 0; i < tenths; i++)); do "$@" && return 0; sleep 0.1; done; return 1; }

/usr/bin/python3 "$here/fake-ollama.py" 11434 "$out/assistant-requests.txt" & fake=$!
# Vesk probes the model server once as it starts: on a loaded machine Python can take longer to listen.
listening() { (exec 3<>/dev/tcp/127.0.0.1/11434) 2>/dev/null; }
await 300 listening || fail "the stand-in model server never listened"
launch_vesk --fresh "$out/assistant-vesk.log" "$vesk" --no-desktop-services "$vault"
wid=$(timeout 60 xdotool search --all --sync --onlyvisible --pid "$pid" --name 'Vesk$' | head -n1) || fail "no window"
xdotool windowactivate --sync "$wid" 2>/dev/null || true
xdotool windowfocus --sync "$wid"
sleep 2

# The panel, its focus in the composer: a question streams in.
xdotool key --window "$wid" ctrl+alt+2
sleep 1.5
shot 1-panel "$wid"
xdotool type --delay 15 "How much sun do tomatoes need?"
xdotool key Return
sleep 1
shot 2-streaming "$wid"
await 100 grep -q "How much sun do tomatoes need" "$out/assistant-requests.txt" || fail "the question never reached the model"
sleep 5
shot 3-answered "$wid"

# Tighten the open note and approve the rewrite in the sheet.
# A second launch with the note's path hands it to the running program, which shows it.
await_display || true
"$vesk" --no-desktop-services "$vault/Projects/Plan.md" >>"$out/assistant-vesk.log" 2>&1 || true
sleep 1.5
xdotool windowactivate --sync "$wid" 2>/dev/null || true
xdotool key --window "$wid" super+ctrl+t
await 200 named '^Tighten' >/dev/null || { shot 4-no-sheet "$wid"; fail "no approval sheet"; }
sleep 1.5
# Found again once it has settled: the window the sheet first showed in may have been replaced since.
sheet=$(named '^Tighten')
[[ -n "$sheet" && "$sheet" != "$wid" ]] || fail "no approval sheet of its own"
shot 4-approval
# (Approving in the sheet is driven by the offscreen tests; here the sheet is only shown and pictured.)
# Escape through the keyboard with the sheet focused: without a window manager nothing moves the focus to it.
xdotool windowfocus --sync "$(named '^Tighten')" 2>/dev/null || true
xdotool key Escape
await 50 bash -c "! xdotool search --all --onlyvisible --pid $pid --name '^Tighten' >/dev/null" || fail "the approval sheet stayed"

# A question answered with a plan: the review sheet opens; Return applies it. The turn that proposed it
# then reports what was done and what was not, with the reasons (two steps lead through a folder link).
xdotool windowactivate --sync "$wid" 2>/dev/null || true
xdotool key --window "$wid" ctrl+alt+2
sleep 1
xdotool type --delay 15 "Where should the welcome note go?"
xdotool key Return
others() { xdotool search --all --onlyvisible --pid "$pid" --name "" 2>/dev/null | grep -vx "$wid" | head -n1; }
await 300 others >/dev/null || { shot 5-no-review "$wid"; fail "no plan review sheet"; }
review=$(others)
sleep 1
shot 5-review "$review"
xdotool windowfocus --sync "$review" 2>/dev/null || true
xdotool key --window "$review" Return
await 100 bash -c "[[ -f '$vault/Projects/Welcome.md' ]]" || { shot 6-not-applied "$wid"; fail "the plan was not applied"; }
sleep 2
shot 6-applied "$wid"
# Quit through the keyboard, so the window's picture and texts are saved on the way out.
xdotool windowfocus --sync "$wid" 2>/dev/null || true
xdotool key ctrl+q
await 100 bash -c "! kill -0 $pid 2>/dev/null" || kill "$pid"
kill "$fake" 2>/dev/null || true
[[ -f "$out/assistant-window.txt" ]] || fail "the window's texts were not saved on quitting"
texts=$(tr '\n' '|' <"$out/assistant-window.txt")
grep -qF "Changes applied: 1 applied · 2 failed" "$out/assistant-window.txt" || fail "no report of the applied plan: $texts"
grep -q "Failed: .*Linked/Inside.md.* — ." "$out/assistant-window.txt" || fail "the refused step is not reported: $texts"
grep -q "Failed: .*Linked/2026-03-01.md.* — ." "$out/assistant-window.txt" || fail "the refused move is not reported: $texts"
grep -q "Done: .*Welcome.md" "$out/assistant-window.txt" || fail "the step done is not reported: $texts"
! grep -qF "review and apply in the sheet" "$out/assistant-window.txt" || fail "the applied plan still asks for review: $texts"
[[ ! -e "$vault/../Outside/Inside.md" ]] || fail "a step wrote through the folder link"
echo "PASS: assistant panel end to end; pictures in $out"
