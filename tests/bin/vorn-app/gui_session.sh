# What the scripts that drive vorn-app.exe under the session's X server share: the session's
# environment, checks that count failures, starting and ending the program, finding its
# windows, keys and screenshots. Sourced with build, app and driver set.
if [ ! -f "$build/wine-session.env" ]; then
  echo "no Wine session: run scripts/wine-session.sh start $build" >&2
  exit 1
fi
set -a
. "$build/wine-session.env"
set +a
run="$build/wine-run"
# The settings file that the main window and every dialog share.
storage="$WINEPREFIX/drive_c/users/$(id -un)/AppData/Roaming/VORN/data/app.json"
artifacts="$build/artifacts"
mkdir -p "$artifacts"
failures=0
pid=
# Every process this script starts, and every process that those start in turn (Wine hands a
# program's environment to what it starts), carries this mark: a process whose environment
# lacks it was started by someone else and is never looked for or ended here.
export VORN_TEST_MARK="${0##*/}-$$-$(date +%s%N)"
# The ids of the processes that carry this script's mark and whose command line matches the
# extended regular expression.
marked_pids() {
  local environ id
  for environ in /proc/[0-9]*/environ; do
    id=${environ#/proc/}
    id=${id%/environ}
    [ "$id" = "$$" ] && continue
    grep -qzx "VORN_TEST_MARK=$VORN_TEST_MARK" "$environ" 2>/dev/null || continue
    tr '\0' ' ' <"/proc/$id/cmdline" 2>/dev/null | grep -qE -- "$1" && echo "$id"
  done
}
marked_running() { [ -n "$(marked_pids "$1")" ]; }
# Ends the marked processes whose command line matches, by their ids.
end_marked() {
  local ids
  ids=$(marked_pids "$1")
  [ -n "$ids" ] && kill $ids 2>/dev/null
  return 0
}

fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}
check() {  # check WHAT EXPECTED ACTUAL
  if [ "$2" = "$3" ]; then echo "ok: $1"; else fail "$1: expected $2, got $3"; fi
}

start() {
  "$run" "$app" "$@" </dev/null >/dev/null 2>&1 &
  pid=$!
}
# Waits up to 20 s for the program to end; its exit code goes to $code (124 when it did not).
finish() {
  for _ in $(seq 200); do
    if ! kill -0 "$pid" 2>/dev/null; then
      wait "$pid"
      code=$?
      return
    fi
    sleep 0.1
  done
  kill "$pid" 2>/dev/null
  wait "$pid" 2>/dev/null
  code=124
}
# The driver's view of the window with this title, once it is visible; empty when it never is.
win32_window() {
  for _ in $(seq 100); do
    local out
    out=$("$run" "$driver" window "$1" 2>/dev/null | tr -d '\r')
    case "$out" in *'"visible":true'*) echo "$out"; return ;; esac
    sleep 0.2
  done
}
field() { sed -n "s/.*\"$1\":{\"width\":\([0-9]*\),\"height\":\([0-9]*\)}.*/\1x\2/p"; }
x_window() {
  for _ in $(seq 50); do
    local w
    w=$(xdotool search --name "^$1\$" 2>/dev/null | head -n1)
    if [ -n "$w" ]; then echo "$w"; return; fi
    sleep 0.1
  done
}
geometry() { xdotool getwindowgeometry --shell "$1" | sed -n "s/^$2=//p"; }
# Lets the first frames settle (size, zoom, centring), then keeps a picture of the window.
screenshot() {
  local w=$1 name=$2
  sleep 1.5
  import -window root "$artifacts/$name-screen.png"
  local x y width height
  x=$(geometry "$w" X); y=$(geometry "$w" Y); width=$(geometry "$w" WIDTH); height=$(geometry "$w" HEIGHT)
  convert "$artifacts/$name-screen.png" -crop "$((width + 40))x$((height + 40))+$((x - 20))+$((y - 20))" +repage \
    "$artifacts/$name.png"
  rm -f "$artifacts/$name-screen.png"
  echo "screenshot: $artifacts/$name.png (${width}x${height})"
}
press() {
  xdotool windowfocus --sync "$1" 2>/dev/null
  xdotool key "$2"
}
# Runs the command (a key press or a click) until the program has ended, at most five times:
# on a loaded machine a window that has just appeared may not take input yet.
until_gone() {
  for try in 1 2 3 4 5; do
    "$@"
    for _ in $(seq 30); do
      if ! kill -0 "$pid" 2>/dev/null; then
        [ "$try" = 1 ] || echo "note: the window took input at try $try"
        return 0
      fi
      sleep 0.1
    done
  done
}

