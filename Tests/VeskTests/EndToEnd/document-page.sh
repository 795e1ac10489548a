# Part of run-vesk.sh, sourced inside the X server after the main run (it uses $vesk, $vault, $out, fail and
# await from there). A Vesk of its own over a vault holding SQLite's HTML documentation (Debian's sqlite3-doc),
# started at one of its pages the way the desktop hands over a "vesk-vault:" address: the page shows in the
# document pane with its stylesheet and pictures; a search whose one match is a stylesheet of the vault lists
# it first; a search for a Chinese phrase lists only the one page holding it, its row's snippet showing the phrase
# highlighted (document-search-phrase.png); quitting saves the picture as document-page.png. Passed over when the
# documentation is not installed.

if [[ -f /usr/share/doc/sqlite3/lang_select.html ]]; then
  page_work=$(dirname "$vault")/page
  mkdir -p "$page_work/home/run" "$page_work/home/.config/Vesk" "$page_work/Vault" && chmod 700 "$page_work/home/run"
  printf '[General]\nvesk.onboarded=true\n' >"$page_work/home/.config/Vesk/Vesk.conf"
  cp -r /usr/share/doc/sqlite3 "$page_work/Vault/SQLite"
  printf '# Reading\n\nSQLite notes.\n' >"$page_work/Vault/Reading.md"
  # The one file holding the word searched for below: a stylesheet among hundreds of saved pages.
  printf '.findme { color: teal; }\n' >"$page_work/Vault/SQLite/findme.css"
  # The one page in Chinese: the phrase searched for stands inside unbroken text.
  printf '<!DOCTYPE html><html><head><meta charset="utf-8"><title>客户端</title></head>\n<body><p>%s</p></body></html>\n' \
    '我们的客户端支持大多数协议，包括常见的加密连接。' >"$page_work/Vault/protocols.html"
  HOME="$page_work/home" XDG_RUNTIME_DIR="$page_work/home/run" XDG_CONFIG_HOME="$page_work/home/.config" \
    XDG_DATA_HOME="$page_work/home/.local/share" VESK_SCREENSHOT_PATH="$out/document-page.png" \
    launch_vesk --fresh "$out/document-page.log" \
    "$vesk" --no-desktop-services "$page_work/Vault" "vesk-vault://vault/SQLite/lang_select.html"
  wid=$(timeout 120 xdotool search --all --sync --onlyvisible --pid "$pid" --name 'Vesk$' | head -n1) ||
    fail "page run: no Vesk window ($(tail -n 5 "$out/document-page.log"))"
  xdotool windowmove "$wid" 0 0 windowsize "$wid" 1200 760 windowfocus --sync "$wid"
  # The window's native window is made anew when the web view joins it: look it up again by its title.
  page_titled() { xdotool search --all --onlyvisible --pid "$pid" --name '^lang_select\.html — Vesk$' >/dev/null 2>&1; }
  await 300 page_titled || fail "page run: the page was not selected ($(tail -n 5 "$out/document-page.log"))"
  sleep 8 # the web engine starts and lays the page out
  wid=$(xdotool search --all --onlyvisible --pid "$pid" --name '^lang_select\.html — Vesk$' | head -n1)
  xdotool windowmove "$wid" 0 0 windowsize "$wid" 1200 760 windowfocus --sync "$wid"
  sleep 1
  # The screen as X shows it: the web view draws through the GPU path, which a widget grab may not see.
  /usr/bin/python3 "${BASH_SOURCE%/*}/x11-screenshot.py" "$out/document-page-screen.png" "$wid" || true

  # A search whose one match is the stylesheet lists it first, above the pages the on-device model finds
  # near the word, once every page is indexed and embedded. The first result row, clicked, shows it.
  page_index=
  indexed() {
    [[ -n $page_index ]] || page_index=$(find "$page_work/home/.local/share/Vesk" -name index.sqlite | head -n1)
    [[ -n $page_index ]] && [[ $(sqlite3 "file:$page_index?mode=ro" "SELECT
      EXISTS (SELECT 1 FROM notes WHERE relative_path = 'SQLite/findme.css')
      AND EXISTS (SELECT 1 FROM notes WHERE relative_path = 'protocols.html')
      AND EXISTS (SELECT 1 FROM chunks WHERE vector IS NOT NULL)
      AND NOT EXISTS (SELECT 1 FROM chunks WHERE vector IS NULL AND note_path NOT LIKE '%.css')" 2>/dev/null) == 1 ]]
  }
  await 6000 indexed || fail "page run: the pages were not indexed and embedded"
  xdotool key --clearmodifiers ctrl+f
  sleep 0.5
  xdotool type --delay 30 "findme"
  # One search per key, each off the GUI thread: the click is tried until the last one's rows are in.
  search_titled() { xdotool search --all --onlyvisible --pid "$pid" --name '^findme\.css — Vesk$' >/dev/null 2>&1; }
  first_result() { xdotool mousemove --window "$wid" 90 112 click 1; sleep 0.5; search_titled; }
  await 300 first_result || fail "page run: the first search result is not the stylesheet (title: $(xdotool getwindowname "$wid"))"
  # Rows of the searches of earlier keys may land after that click: once the window's picture holds still,
  # the first row is clicked again and still shows the stylesheet.
  wid=$(xdotool search --all --onlyvisible --pid "$pid" --name '^findme\.css — Vesk$' | head -n1)
  still() {
    /usr/bin/python3 "${BASH_SOURCE%/*}/x11-screenshot.py" "$page_work/before.png" "$wid" && sleep 1 &&
      /usr/bin/python3 "${BASH_SOURCE%/*}/x11-screenshot.py" "$page_work/after.png" "$wid" &&
      cmp -s "$page_work/before.png" "$page_work/after.png"
  }
  await 300 still || fail "page run: the window did not settle after the search"
  # Settled, the list holds that one row: the sidebar under it is blank (the pages near the word stay out).
  /usr/bin/python3 "${BASH_SOURCE%/*}/x11-screenshot.py" "$out/document-search-screen.png" "$wid" ||
    fail "page run: no picture of the search"
  /usr/bin/python3 - "$out/document-search-screen.png" <<'PY' || fail "page run: the search lists more than the stylesheet"
import struct, sys, zlib
data = open(sys.argv[1], "rb").read()
width, height = struct.unpack(">II", data[16:24])
idat, at = b"", 8
while at < len(data):
    size, kind = struct.unpack(">I4s", data[at:at + 8])
    if kind == b"IDAT":
        idat += data[at + 8:at + 8 + size]
    at += 12 + size
pixels = zlib.decompress(idat)
row = lambda y: pixels[y * (1 + 3 * width) + 1:(y + 1) * (1 + 3 * width)]
# Below the first result row (its three lines end near y 130), across the sidebar's rows.
seen = {row(y)[3 * x:3 * x + 3] for y in range(140, 600) for x in range(10, 235)}
sys.exit(0 if len(seen) == 1 else 1)
PY

  # A search for a Chinese phrase lists the one page that holds it (no page that only the on-device model
  # finds near it), and the row's snippet shows the phrase on the highlight's tint: the row is not selected,
  # so the only coloured pixels right of its icon are that tint.
  xdotool key --clearmodifiers ctrl+f
  sleep 0.5
  # Pasted: xdotool types characters outside the keyboard's map through keys it remaps as it goes, and under
  # a loaded X server some of them arrive as the character before.
  printf '%s' '支持大多数协议' | xclip -selection clipboard
  xdotool key --clearmodifiers ctrl+a ctrl+v
  phrase_listed() {
    /usr/bin/python3 "${BASH_SOURCE%/*}/x11-screenshot.py" "$page_work/before.png" "$wid" && sleep 1 &&
      /usr/bin/python3 "${BASH_SOURCE%/*}/x11-screenshot.py" "$page_work/after.png" "$wid" &&
      cmp -s "$page_work/before.png" "$page_work/after.png" && cp "$page_work/after.png" "$out/document-search-phrase.png" &&
      /usr/bin/python3 - "$page_work/after.png" <<'PY'
import struct, sys, zlib
data = open(sys.argv[1], "rb").read()
width = struct.unpack(">I", data[16:20])[0]
idat, at = b"", 8
while at < len(data):
    size, kind = struct.unpack(">I4s", data[at:at + 8])
    if kind == b"IDAT":
        idat += data[at + 8:at + 8 + size]
    at += 12 + size
pixels = zlib.decompress(idat)
def colour(x, y):
    at = y * (1 + 3 * width) + 1 + 3 * x
    return pixels[at:at + 3]
# The first result row (y 90 to 150), right of its icon: the widest line of tinted pixels (saturated, where the
# row's texts are grey) must span most of the phrase's seven characters.
widest = max(sum(1 for x in range(30, 235) if max(colour(x, y)) - min(colour(x, y)) >= 24) for y in range(90, 150))
# Under that row the sidebar is blank: one row only.
blank = len({colour(x, y) for y in range(160, 600) for x in range(10, 235)}) == 1
print("tinted", widest, "blank below", blank, file=sys.stderr)
sys.exit(0 if widest >= 50 and blank else 1)
PY
  }
  await 90 phrase_listed ||
    fail "page run: the Chinese search does not list the one page with its phrase highlighted ($(tail -n 3 "$out/document-page.log"))"
  # That row is the page's.
  xdotool mousemove --window "$wid" 90 112 click 1
  phrase_page() { xdotool search --all --onlyvisible --pid "$pid" --name '^protocols\.html — Vesk$' >/dev/null 2>&1; }
  await 300 phrase_page || fail "page run: the Chinese search's row is not the page (title: $(xdotool getwindowname "$wid"))"

  xdotool key --clearmodifiers ctrl+q
  await 300 bash -c "! kill -0 $pid 2>/dev/null" || fail "page run: Ctrl+Q did not quit"
  wait "$pid" || fail "page run: vesk ended with status $? ($(tail -n 5 "$out/document-page.log"))"
  pid=
  [[ -s "$out/document-page.png" ]] || fail "page run: no picture of the window"
  rm -rf "$page_work"
fi
