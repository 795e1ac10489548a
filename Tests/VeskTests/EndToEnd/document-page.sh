# Part of run-vesk.sh, sourced inside the X server after the main run (it uses $vesk, $vault, $out, fail and
# await from there). A Vesk of its own over a vault holding SQLite's HTML documentation (Debian's sqlite3-doc),
# started at one of its pages the way the desktop hands over a "vesk-vault:" address: the page shows in the
# document pane with its stylesheet and pictures; quitting saves the picture as document-page.png. Passed over
# when the documentation is not installed.

if [[ -f /usr/share/doc/sqlite3/lang_select.html ]]; then
  page_work=$(dirname "$vault")/page
  mkdir -p "$page_work/home/run" "$page_work/home/.config/Vesk" "$page_work/Vault" && chmod 700 "$page_work/home/run"
  printf '[General]\nvesk.onboarded=true\n' >"$page_work/home/.config/Vesk/Vesk.conf"
  cp -r /usr/share/doc/sqlite3 "$page_work/Vault/SQLite"
  printf '# Reading\n\nSQLite notes.\n' >"$page_work/Vault/Reading.md"
  HOME="$page_work/home" XDG_RUNTIME_DIR="$page_work/home/run" XDG_CONFIG_HOME="$page_work/home/.config" \
    XDG_DATA_HOME="$page_work/home/.local/share" VESK_SCREENSHOT_PATH="$out/document-page.png" \
    launch_vesk --fresh "$out/document-page.log" \
    "$vesk" --no-desktop-services "$page_work/Vault" "vesk-vault://vault/SQLite/lang_select.html"
  wid=$(timeout 120 xdotool search --sync --onlyvisible --pid "$pid" --name 'Vesk$' | head -n1) ||
    fail "page run: no Vesk window ($(tail -n 5 "$out/document-page.log"))"
  xdotool windowmove "$wid" 0 0 windowsize "$wid" 1200 760 windowfocus --sync "$wid"
  # The window's native window is made anew when the web view joins it: look it up again by its title.
  page_titled() { xdotool search --onlyvisible --pid "$pid" --name '^lang_select\.html — Vesk$' >/dev/null 2>&1; }
  await 300 page_titled || fail "page run: the page was not selected ($(tail -n 5 "$out/document-page.log"))"
  sleep 8 # the web engine starts and lays the page out
  wid=$(xdotool search --onlyvisible --pid "$pid" --name '^lang_select\.html — Vesk$' | head -n1)
  xdotool windowmove "$wid" 0 0 windowsize "$wid" 1200 760 windowfocus --sync "$wid"
  sleep 1
  # The screen as X shows it: the web view draws through the GPU path, which a widget grab may not see.
  python3 "${BASH_SOURCE%/*}/x11-screenshot.py" "$out/document-page-screen.png" "$wid" || true
  xdotool key --clearmodifiers ctrl+q
  await 300 bash -c "! kill -0 $pid 2>/dev/null" || fail "page run: Ctrl+Q did not quit"
  wait "$pid" || fail "page run: vesk ended with status $? ($(tail -n 5 "$out/document-page.log"))"
  pid=
  [[ -s "$out/document-page.png" ]] || fail "page run: no picture of the window"
  rm -rf "$page_work"
fi
