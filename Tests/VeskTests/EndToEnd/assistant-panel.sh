#!/usr/bin/env bash
# End-to-end run of the assistant panel in the real `vesk` on a private X server, with a loopback server
# playing a local model behind Ollama's address (127.0.0.1:11434, the application's default): show the panel
# (Ctrl+Alt+2), type a question and watch its answer stream, then show a note (a second launch with its path)
# and run Tighten (Meta+Ctrl+T) until its approval sheet is up. Checks the requests the model got; saves a
# picture at each step into OUTPUT_FOLDER for a person to look at.
# Exit 77 (skipped) without the X tools or when something already listens on the Ollama port.
#
#   assistant-panel.sh VESK FIXTURE_VAULT OUTPUT_FOLDER
set -euo pipefail
here=$(dirname "$(realpath "$0")")

if [[ "${1:-}" != --inside ]]; then
  vesk=$(realpath "$1") fixture=$(realpath "$2") out=$3
  for tool in xvfb-run xdotool python3; do
    command -v "$tool" >/dev/null || { echo "SKIP: $tool is not installed"; exit 77; }
  done
  if (exec 3<>/dev/tcp/127.0.0.1/11434) 2>/dev/null; then
    echo "SKIP: something already listens on 127.0.0.1:11434"; exit 77
  fi
  mkdir -p "$out"; out=$(realpath "$out"); rm -f "$out"/assistant-*.png "$out/assistant-requests.txt"
  work=$(mktemp -d /var/tmp/vesk-assistant-e2e-XXXXXX)
  trap 'rm -rf "$work"' EXIT
  mkdir -p "$work/home/.config/Vesk" "$work/run"; chmod 700 "$work/run"
  printf '[General]\nvesk.onboarded=true\nvesk.ai.provider=ollama\nvesk.ai.model=llama3.2:latest\n' \
      >"$work/home/.config/Vesk/Vesk.conf"
  cp -r "$fixture" "$work/Vault"
  env -i PATH="$PATH" HOME="$work/home" XDG_RUNTIME_DIR="$work/run" LANG=C.UTF-8 \
      DBUS_SESSION_BUS_ADDRESS="unix:path=$work/run/no-bus" \
      XDG_CONFIG_HOME="$work/home/.config" XDG_DATA_HOME="$work/home/.local/share" \
      ASAN_OPTIONS="detect_leaks=0" \
      xvfb-run -a -s "-screen 0 1400x900x24" "$0" --inside "$vesk" "$work/Vault" "$out"
  exit $?
fi

vesk=$2 vault=$3 out=$4
shot() { python3 "$here/x11-screenshot.py" "$out/assistant-$1.png" ${2:+"$2"}; }
fail() { echo "FAIL: $*" >&2; shot failure || true; kill "$pid" "$fake" 2>/dev/null; exit 1; }
await() { local tenths=$1; shift; for ((i = 0; i < tenths; i++)); do "$@" && return 0; sleep 0.1; done; return 1; }

python3 "$here/fake-ollama.py" 11434 "$out/assistant-requests.txt" & fake=$!
"$vesk" --no-desktop-services "$vault" >"$out/assistant-vesk.log" 2>&1 & pid=$!
wid=$(timeout 60 xdotool search --sync --onlyvisible --pid "$pid" --name 'Vesk$' | head -n1) || fail "no window"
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
"$vesk" --no-desktop-services "$vault/Projects/Plan.md" >>"$out/assistant-vesk.log" 2>&1 || true
sleep 1.5
xdotool windowactivate --sync "$wid" 2>/dev/null || true
xdotool key --window "$wid" super+ctrl+t
sheet=$(timeout 20 xdotool search --sync --onlyvisible --pid "$pid" --name '^Tighten' | head -n1) ||
  { shot 4-no-sheet "$wid"; fail "no approval sheet"; }
sleep 1.5
shot 4-approval
# (Approving in the sheet and applying a plan from the review are driven by the offscreen tests; here the
# sheet is only shown and pictured.)
xdotool key --window "$wid" ctrl+q
await 50 bash -c "! kill -0 $pid 2>/dev/null" || kill "$pid"
kill "$fake" 2>/dev/null || true
echo "PASS: assistant panel end to end; pictures in $out"
