# Part of run-vesk.sh, sourced inside the X server after the main run (it uses $vesk, $vault, $out, fail and
# await from there). Each run below has its own HOME and runtime folder, so it starts a Vesk of its own, and
# quits with Ctrl+Q, which saves the window's picture and the texts it shows (VESK_SCREENSHOT_PATH, and the
# same name ending in .txt):
#   startup-missing-folder  a folder that is not there: the welcome view with the sentence saying so;
#   startup-empty-vault     an empty vault: the sidebar's and the note pane's empty states;
#   startup-edit-undo       a new note typed into, then Edit ▸ Undo from the menu bar: the typing is undone;
#   startup-empty-pane      the vault again with its one note, none selected: the mark, the run's quotation
#                           and the hint in the note pane;
#   startup-handed-colon    a second launch handing ":" to the running Vesk: said in the window, nothing made.

startup_work=$(dirname "$vault")/startup
mkdir -p "$startup_work"

# Runs vesk with a private HOME (first argument) and the rest as its arguments, in the background.
startup_vesk() {
  local home=$startup_work/$1 picture=$2; shift 2
  mkdir -p "$home/run" && chmod 700 "$home/run"
  # These runs are past the first run (first-run.sh has the onboarding).
  mkdir -p "$home/.config/Vesk"
  [[ -e "$home/.config/Vesk/Vesk.conf" ]] || printf '[General]\nvesk.onboarded=true\n' >"$home/.config/Vesk/Vesk.conf"
  HOME="$home" XDG_RUNTIME_DIR="$home/run" XDG_CONFIG_HOME="$home/.config" XDG_DATA_HOME="$home/.local/share" \
    VESK_SCREENSHOT_PATH="$out/$picture.png" launch_vesk "$out/startup.log" "$vesk" --no-desktop-services "$@"
}
startup_window() {
  wid=$(visible_window "$pid" 'Vesk$' 120) ||
    fail "no Vesk window ($(tail -n 5 "$out/startup.log"))"
  xdotool windowmove "$wid" 0 0 windowsize "$wid" 1200 760 windowfocus --sync "$wid"
  sleep 2 # the vault is listed and the window laid out
}
startup_quit() {
  xdotool key --clearmodifiers ctrl+q
  await 300 bash -c "! kill -0 $pid 2>/dev/null" || fail "Ctrl+Q did not quit ($1)"
  wait "$pid" || fail "vesk ended with status $? ($1: $(tail -n 5 "$out/startup.log"))"
  pid=
  [[ -s "$out/$1.png" && -s "$out/$1.txt" ]] || fail "no picture or texts of the window ($1)"
}
shows() { grep -qF -- "$2" "$out/$1.txt" || fail "$1: the window does not show \"$2\"; it shows: $(tr '\n' '|' <"$out/$1.txt")"; }
rm -f "$out"/startup-*.png "$out"/startup-*.txt "$out/startup.log"

# A folder that is not there: the window opens anyway and says so; the folder is not made.
startup_vesk missing startup-missing-folder "$startup_work/no/such/folder"
startup_window
startup_quit startup-missing-folder
shows startup-missing-folder "Vesk couldn't open “folder”"
shows startup-missing-folder "There is no folder or note at “$startup_work/no/such/folder”"
shows startup-missing-folder "Welcome to Vesk"
[[ ! -e "$startup_work/no" ]] || fail "the missing folder was made"

# An empty vault.
mkdir -p "$startup_work/Empty"
startup_vesk fresh startup-empty-vault "$startup_work/Empty"
startup_window
startup_quit startup-empty-vault
shows startup-empty-vault "This vault has no notes yet."
shows startup-empty-vault "Pick a note in the sidebar, or press Ctrl+N."

# The remembered vault again: a new note, typing, and Undo chosen in the Edit menu (Alt+E opens it, U is
# the mnemonic of Undo), not the editor's own Ctrl+Z.
startup_vesk fresh startup-edit-undo
startup_window
xdotool key --clearmodifiers ctrl+n
await 200 test -f "$startup_work/Empty/Untitled.md" || fail "Ctrl+N made no note in the empty vault"
sleep 1
xdotool type --delay 30 "Hello world"
await 200 bash -c "[[ \$(cat '$startup_work/Empty/Untitled.md') == 'Hello world' ]]" ||
  fail "the typing was not saved: $(cat "$startup_work/Empty/Untitled.md")"
xdotool key --clearmodifiers alt+e
sleep 0.5
xdotool key u
undone() { local text; text=$(cat "$startup_work/Empty/Untitled.md"); [[ "$text" != 'Hello world' && "Hello world" == "$text"* ]]; }
await 200 undone || fail "Edit ▸ Undo did not undo the typing: $(cat "$startup_work/Empty/Untitled.md")"
startup_quit startup-edit-undo

# The vault with its note, none selected: the note pane's empty state beside the list.
startup_vesk fresh startup-empty-pane
startup_window
startup_quit startup-empty-pane
shows startup-empty-pane "Pick a note in the sidebar, or press Ctrl+N."
shows startup-empty-pane "— " # the quotation's author

# A second launch in the work folder hands ":" over: no Qt resource, no folder made, the sentence shown.
startup_vesk fresh startup-handed-colon
startup_window
await_display || true
(cd "$startup_work" && HOME="$startup_work/fresh" XDG_RUNTIME_DIR="$startup_work/fresh/run" \
  XDG_CONFIG_HOME="$startup_work/fresh/.config" XDG_DATA_HOME="$startup_work/fresh/.local/share" \
  timeout 60 "$vesk" : >>"$out/startup.log" 2>&1) || fail "the second launch did not hand over and end"
sleep 1
startup_quit startup-handed-colon
shows startup-handed-colon "Vesk couldn't open “:”"
[[ ! -e "$startup_work/:" ]] || fail "the hand-over of \":\" made a folder"
echo "startup and empty states: pictures in $out/startup-*.png"
