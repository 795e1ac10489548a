# Sourced by the end-to-end scripts inside their X server. A busy machine's X server can refuse a new client
# for a moment; Qt then aborts before any window ("Could not load the Qt platform plugin "xcb""). So `vesk`
# is started only once the display answers, and a start that ended before showing any window is made once more.

# Waits until the X display answers, up to $1 seconds (60 unless told).
await_display() {
  local deadline=$((SECONDS + ${1:-60}))
  until xdotool getdisplaygeometry >/dev/null 2>&1; do
    ((SECONDS < deadline)) || { echo "the X display ${DISPLAY:-} did not answer in ${1:-60} s" >&2; return 1; }
    sleep 0.1
  done
}

# launch_vesk [--fresh] LOG COMMAND...: runs COMMAND (the program and its arguments; variables assigned before
# the call reach it) in the background with its output added to LOG (emptied first with --fresh), and sets
# $pid and $launched (when the start that counts began, in seconds since the epoch). Returns once the process
# shows a window, or is still running without one after two minutes (the caller's own wait then says what is
# wrong). A process that ended before its first window is started once more; if that one ends too, the
# caller finds no window and says so.
launch_vesk() {
  local fresh= log attempt deadline status
  [[ "$1" == --fresh ]] && { fresh=1; shift; }
  log=$1; shift
  [[ -z $fresh ]] || : >"$log"
  for attempt in 1 2; do
    await_display || true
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
    ((attempt == 1)) || return 0
    status=0
    wait "$pid" || status=$?
    echo "vesk ended with status $status before showing a window; starting it once more ($(tail -n 3 "$log"))" >&2
  done
}
