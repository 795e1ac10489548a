#!/usr/bin/env bash
# Checks launch_vesk of vesk-start.sh without an X server: xdotool is a shell function here, and "vesk" a
# script that plays one start after another from a list (refused by the display, crashed, or a window).
#   display refused, then a window    started twice, the second start counts
#   a crash of its own                started once, the run fails with its output
#   display refused twice             started twice, the run fails with the second start's output
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

cat >"$work/fake-vesk" <<'SH'
#!/usr/bin/env bash
# Each start takes the next line of $FAKE_PLAYS: "refused", "crash" or "window".
n=$(($(cat "$FAKE_STARTS" 2>/dev/null || echo 0) + 1))
echo "$n" >"$FAKE_STARTS"
case $(sed -n "${n}p" "$FAKE_PLAYS") in
  refused) echo 'qt.qpa.xcb: could not connect to display :99'
           echo 'This application failed to start because no Qt platform plugin could be initialized.'
           exit 134 ;;
  crash) echo "start $n: recovering held text"; echo 'AddressSanitizer: SEGV on unknown address'; exit 1 ;;
  window) touch "$FAKE_WINDOW"; exec sleep 30 ;;
esac
SH
chmod +x "$work/fake-vesk"

failures=0
check() { # name, plays, expected starts, expected outcome (window|fail), text the failure must show
  local name=$1 plays=$2 starts=$3 outcome=$4 shows=${5:-} dir=$work/$1 result
  mkdir -p "$dir"
  printf '%s\n' $plays >"$dir/plays"
  result=$(
    export FAKE_PLAYS=$dir/plays FAKE_STARTS=$dir/starts FAKE_WINDOW=$dir/window
    xdotool() {
      case $1 in
        getdisplaygeometry) echo "1280 800" ;;
        search) [[ -e $FAKE_WINDOW ]] && echo 4242 ;;
      esac
      return 0
    }
    fail() { echo "FAILED: $*" >"$dir/failed"; exit 1; }
    source "$here/vesk-start.sh"
    launch_vesk --fresh "$dir/log" "$work/fake-vesk" 2>"$dir/stderr"
    kill "$pid" 2>/dev/null
    echo window
  ) || result=fail
  local got_starts
  got_starts=$(cat "$dir/starts" 2>/dev/null || echo 0)
  if [[ $result != "$outcome" || $got_starts != "$starts" ]]; then
    echo "FAIL: $name: expected $outcome after $starts start(s), got $result after $got_starts"
    failures=$((failures + 1))
  elif [[ -n $shows ]] && ! grep -qF -- "$shows" "$dir/failed"; then
    echo "FAIL: $name: the failure does not show \"$shows\": $(cat "$dir/failed" 2>/dev/null)"
    failures=$((failures + 1))
  else
    echo "ok: $name"
  fi
}

check display-refused-then-window "refused window" 2 window
check crash-of-its-own "crash window" 1 fail "AddressSanitizer: SEGV"
check display-refused-twice "refused refused window" 2 fail "could not connect to display"
((failures == 0)) || exit 1
echo "PASS: only a start the display refused is made again; any other early exit fails with Vesk's output"
