# Sourced by the end-to-end scripts inside their X server. A busy machine's X server can refuse a new client
# for a moment; Qt then aborts before any window ("Could not load the Qt platform plugin "xcb""). So `vesk`
# is started only once the display answers, and a start that the display refused is made once more.

# Waits until the X display answers, up to $1 seconds (60 unless told).
await_display() {
  local deadline=$((SECONDS + ${1:-60}))
  until xdotool getdisplaygeometry >/dev/null 2>&1; do
    ((SECONDS < deadline)) || { echo "the X display ${DISPLAY:-} did not answer in ${1:-60} s" >&2; return 1; }
    sleep 0.1
  done
}

# True when the output of a start (standard input) says Qt could not reach the X display: the only early exit
# that another start may mend.
display_refused() {
  grep -qiE 'could not connect to display|could not load the Qt platform plugin "xcb"'
}

# launch_vesk [--fresh] LOG COMMAND...: runs COMMAND (the program and its arguments; variables assigned before
# the call reach it) in the background with its output added to LOG (emptied first with --fresh), and sets
# $pid and $launched (when the start that counts began, in seconds since the epoch). Returns once the process
# shows a window, or is still running without one after two minutes (the caller's own wait then says what is
# wrong). A first start that ended before its first window because the display refused it is made once more;
# any other early exit (a crash of Vesk's own, say) fails the run with Vesk's output, through the caller's
# `fail` when it has one.
launch_vesk() {
  local fresh= log attempt deadline status start said
  [[ "$1" == --fresh ]] && { fresh=1; shift; }
  log=$1; shift
  [[ -z $fresh ]] || : >"$log"
  for attempt in 1 2; do
    await_display || true
    start=$(($(stat -c %s "$log" 2>/dev/null || echo 0) + 1))
    launched=$(date +%s.%N)
    "$@" >>"$log" 2>&1 &
    pid=$!
    deadline=$((SECONDS + 120))
    while ((SECONDS < deadline)); do
      [[ -n "$(xdotool search --onlyvisible --pid "$pid" 2>/dev/null | head -n1)" ]] && return 0
      kill -0 "$pid" 2>/dev/null || break
      sleep 0.05
    done
    kill -0 "$pid" 2>/dev/null && return 0
    status=0
    wait "$pid" || status=$?
    if ((attempt == 1)) && tail -c "+$start" "$log" | display_refused; then
      echo "vesk could not reach the display before showing a window (status $status); starting it once more" >&2
      continue
    fi
    said="vesk ended with status $status before showing a window; its output:
$(tail -c "+$start" "$log" | tail -n 40)"
    if declare -F fail >/dev/null; then fail "$said"; fi
    echo "FAIL: $said" >&2
    exit 1
  done
}
