# Part of run-vesk.sh, sourced inside the X server after the start-up runs (it uses $vesk, $vault, $out, fail
# and await from there). A first run from an empty home: the onboarding fills the main window; Return moves
# through welcome, the vault step (its "Choose Folder…" panel is answered by typing a folder's path), the AI
# setup and the ready step; "Start Writing" leaves the working window, and only then is "vesk.onboarded"
# recorded. No window manager runs: after the folder panel the window takes the keyboard back by itself, with
# the pointer on the bare root window meanwhile (a focus dropped on the root would follow the pointer), so
# Return goes on reaching the onboarding. The working window then has its toolbar row (Settings, AI, Panel),
# as after a restart. Ctrl+, then opens the settings window, whose AI and About tabs are pictured. Every step
# is pictured into $out/first-run-*.png (x11-screenshot.py) to be looked at.

first_home=$(dirname "$vault")/first-run-home
first_vault=$(dirname "$vault")/FirstVault
rm -rf "$first_home" "$first_vault"
mkdir -p "$first_home/run" "$first_vault/Ideas" && chmod 700 "$first_home/run"
printf 'One\n' >"$first_vault/One.md"
printf 'Two\n' >"$first_vault/Ideas/Two.md"
rm -f "$out"/first-run-*.png "$out"/first-run-*.txt
first_conf=$first_home/.config/Vesk/Vesk.conf
# The visible window of this Vesk titled exactly $1 (a name search would also match the main window).
window_named() {
  local w
  for w in $(xdotool search --onlyvisible --pid "$pid" "" 2>/dev/null); do
    [[ "$(xdotool getwindowname "$w" 2>/dev/null)" == "$1" ]] && { echo "$w"; return 0; }
  done
  return 1
}
picture() { /usr/bin/python3 "$(dirname "$0")/x11-screenshot.py" "$out/first-run-$1.png" "${2:-$wid}" || fail "no picture of $1"; }

HOME="$first_home" XDG_RUNTIME_DIR="$first_home/run" XDG_CONFIG_HOME="$first_home/.config" \
  XDG_DATA_HOME="$first_home/.local/share" VESK_SCREENSHOT_PATH="$out/first-run-main.png" \
  launch_vesk "$out/first-run.log" "$vesk" --no-desktop-services
wid=$(visible_window "$pid" 'Vesk$' 120) ||
  fail "no Vesk window on a first run ($(tail -n 5 "$out/first-run.log"))"
xdotool windowmove "$wid" 0 0 windowsize "$wid" 1000 680 windowfocus --sync "$wid"
sleep 1
picture 1-welcome
xdotool key Return
sleep 0.5
picture 2-vault-empty
xdotool mousemove 1390 890
xdotool key Return # "Choose Folder…": the folder panel
await 300 window_named "Open Vault" >/dev/null || fail "the vault step's button showed no folder panel"
panel=$(window_named "Open Vault")
xdotool windowfocus --sync "$panel"
sleep 0.5
xdotool key ctrl+a
xdotool type --delay 10 "$first_vault"
sleep 0.3
picture 2b-panel "$panel"
xdotool key Return
await 100 eval '! window_named "Open Vault" >/dev/null' ||
  fail "the folder panel did not take the typed folder"
await 50 eval '[[ "$(xdotool getwindowfocus 2>/dev/null)" == "$wid" ]]' ||
  fail "after the folder panel the window does not have the keyboard (focus: $(xdotool getwindowfocus 2>&1))"
sleep 2 # the folder is listed and checked
picture 3-vault-chosen
[[ ! -e "$first_conf" ]] || ! grep -q onboarded "$first_conf" || fail "onboarding recorded before it ended"
xdotool key Return
sleep 1
picture 4-ai
xdotool key Return
sleep 0.5
picture 5-ready
[[ ! -e "$first_conf" ]] || ! grep -q onboarded "$first_conf" || fail "onboarding recorded before it ended"
xdotool key Return # "Start Writing"
await 50 grep -q '^vesk.onboarded=true' "$first_conf" || fail "\"Start Writing\" did not record the onboarding"
sleep 1
picture 6-main

xdotool key --clearmodifiers ctrl+comma
await 300 window_named Settings >/dev/null || fail "Ctrl+, showed no settings window"
settings=$(window_named Settings)
xdotool windowmove "$settings" 100 60 windowfocus --sync "$settings"
sleep 1
picture 7-settings-ai "$settings"
# AI, Capture, About: two tabs on.
xdotool key --clearmodifiers ctrl+Tab
sleep 0.5
xdotool key --clearmodifiers ctrl+Tab
sleep 1
picture 8-settings-about "$settings"

xdotool windowfocus --sync "$wid"
xdotool key --clearmodifiers ctrl+q
await 300 bash -c "! kill -0 $pid 2>/dev/null" || fail "Ctrl+Q did not quit the first run"
wait "$pid" || fail "vesk ended with status $? (first run: $(tail -n 5 "$out/first-run.log"))"
pid=
grep -qF "Pick a note in the sidebar, or press Ctrl+N." "$out/first-run-main.txt" ||
  fail "after the onboarding the window is not the working one: $(tr '\n' '|' <"$out/first-run-main.txt")"
# The working window is the one a restart shows: its toolbar row, with the way to the assistant, is there.
for button in Settings AI Panel; do
  grep -qx "$button" "$out/first-run-main.txt" ||
    fail "after the onboarding the toolbar has no \"$button\": $(tr '\n' '|' <"$out/first-run-main.txt")"
done
echo "first run: pictures in $out/first-run-*.png"
