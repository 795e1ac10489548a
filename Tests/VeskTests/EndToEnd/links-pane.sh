# Part of run-vesk.sh, sourced inside the X server after the main run (it uses $vesk, $out, fail and await from
# there). A Vesk of its own, over a fresh copy of the fixture vault with one more note that names Plan without
# linking it: select Plan, show the links pane (Ctrl+Alt+1), where Welcome is listed as a backlink and the
# mention as an unlinked one; press the mention's "Link", confirm the sheet with Return, and the link is in the
# file; Ctrl+Z (with the list focused) puts the file back byte for byte. Quitting saves the picture and texts
# as links-pane.png and links-pane.txt.

links_work=$(dirname "$vault")/links
mkdir -p "$links_work/home/run" "$links_work/home/.config/Vesk" && chmod 700 "$links_work/home/run"
# Past the first run (first-run.sh has the onboarding).
printf '[General]\nvesk.onboarded=true\n' >"$links_work/home/.config/Vesk/Vesk.conf"
cp -r "$(dirname "$0")/../../Fixtures/EndToEndVault" "$links_work/Vault"
links_vault=$links_work/Vault
printf 'The plan is ready.\n' >"$links_vault/Mentions.md"
cp "$links_vault/Mentions.md" "$links_work/Mentions.before"
touch -d '2026-03-03 10:00' "$links_vault/Projects/Plan.md"
touch -d '2026-03-02 10:00' "$links_vault/Welcome.md"
touch -d '2026-03-01 10:00' "$links_vault/Journal/2026-03-01.md"
touch -d '2026-02-01 10:00' "$links_vault/Mentions.md"
HOME="$links_work/home" XDG_RUNTIME_DIR="$links_work/home/run" XDG_CONFIG_HOME="$links_work/home/.config" \
  XDG_DATA_HOME="$links_work/home/.local/share" VESK_SCREENSHOT_PATH="$out/links-pane.png" \
  launch_vesk --fresh "$out/links-pane.log" "$vesk" --no-desktop-services "$links_vault"
wid=$(visible_window "$pid" 'Vesk$' 120) ||
  fail "links pane run: no Vesk window ($(tail -n 5 "$out/links-pane.log"))"
xdotool windowmove "$wid" 0 0 windowsize "$wid" 1200 760 windowfocus --sync "$wid"
links_titled() { [[ "$(xdotool getwindowname "$wid")" == "Plan — Vesk" ]]; }
links_picture() { /usr/bin/python3 "$(dirname "$0")/x11-screenshot.py" "$out/links-pane-$1.png" "$wid" || true; }
# Plan is opened the way the desktop opens a note: its file handed to the running Vesk, so where the sidebar
# happens to draw it does not matter.
await_display || true
HOME="$links_work/home" XDG_RUNTIME_DIR="$links_work/home/run" XDG_CONFIG_HOME="$links_work/home/.config" \
  XDG_DATA_HOME="$links_work/home/.local/share" "$vesk" --no-desktop-services "$links_vault/Projects/Plan.md" \
  >>"$out/links-pane.log" 2>&1
await 100 links_titled || { links_picture not-selected; fail "links pane run: opening Plan did not show it"; }
xdotool key --clearmodifiers ctrl+alt+1
# The lists load off the GUI thread, later on a loaded machine: the mention's row is the last of the pane, its
# "Link" at the row's right end. Click it until the confirmation sheet, a window of its own, is shown.
links_windows() { xdotool search --all --onlyvisible --pid "$pid" --name '' 2>/dev/null | wc -l; }
links_sheet_shown() { (($(links_windows) > 1)); }
sleep 3
for ((attempt = 0; attempt < 30; attempt++)); do
  xdotool mousemove --window "$wid" 1174 218 click 1
  await 20 links_sheet_shown && break
done
links_sheet_shown || { links_picture no-sheet; fail "links pane run: pressing Link showed no sheet"; }
sleep 1
xdotool key Return
await 100 grep -qF 'The [[Plan|plan]] is ready.' "$links_vault/Mentions.md" ||
  { links_picture not-linked; fail "links pane run: the mention was not linked: $(cat "$links_vault/Mentions.md")"; }
# Without a window manager the closed sheet hands the keyboard back to nobody: focus the window and the list
# (a click on the "Backlinks" header, which opens nothing), so Ctrl+Z reaches the window's link history.
xdotool windowfocus --sync "$wid"
xdotool mousemove --window "$wid" 950 70 click 1
sleep 1
xdotool key --clearmodifiers ctrl+z
await 100 cmp -s "$links_vault/Mentions.md" "$links_work/Mentions.before" ||
  fail "links pane run: Ctrl+Z did not restore Mentions.md: $(cat "$links_vault/Mentions.md")"
sleep 1 # the lists reload after the undo
xdotool key --clearmodifiers ctrl+q
await 300 bash -c "! kill -0 $pid 2>/dev/null" || fail "links pane run: Ctrl+Q did not quit"
wait "$pid" || fail "links pane run: vesk ended with status $? ($(tail -n 5 "$out/links-pane.log"))"
grep -qxF "Welcome · This vault is the end-to-end test's fixture. See [[Plan]]. · L3" "$out/links-pane.txt" ||
  fail "links pane run: Welcome is not listed as a backlink: $(cat "$out/links-pane.txt")"
