#!/usr/bin/env bash
# Starts or stops the Wine session of one build tree: an X server for windows that tests
# open, the build tree's own Wine prefix (without a z: drive, with t: mapped to the build
# folder) and a persistent wineserver that every test process joins.
#
#   scripts/wine-session.sh start BUILD_DIR
#   scripts/wine-session.sh stop  BUILD_DIR
#
# Everything started here is detached from the caller's standard streams: services that Wine
# starts would otherwise inherit them, and a caller such as ctest would wait on them forever.
set -euo pipefail

cmd=${1:?usage: wine-session.sh start|stop BUILD_DIR}
build=$(cd "${2:?usage: wine-session.sh start|stop BUILD_DIR}" && pwd)
envfile="$build/wine-session.env"

export WINEPREFIX="$build/wineprefix"
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
export WINELOADER=/usr/lib/wine/wine64
wine=/usr/lib/wine/wine64

detached() { setsid "$@" </dev/null >/dev/null 2>&1; }

start_xvfb() {
  # A display given by the caller (the machine's own) is used instead of an X server of ours.
  if [ -n "${VORN_DISPLAY:-}" ]; then
    DISPLAY=$VORN_DISPLAY
    XVFB_PID=
    return 0
  fi
  if [ -f "$envfile" ]; then
    local pid
    pid=$(sed -n 's/^XVFB_PID=//p' "$envfile")
    if [ -n "$pid" ] && kill -0 "$pid" 2>/dev/null; then
      DISPLAY=$(sed -n 's/^DISPLAY=//p' "$envfile")
      XVFB_PID=$pid
      return 0
    fi
  fi
  # Several build trees may start sessions at once: pick and claim a display under a lock.
  exec 8>/tmp/.vorn-xvfb.lock
  flock 8
  local n=90
  while [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ]; do n=$((n + 1)); done
  setsid Xvfb ":$n" -screen 0 1920x1200x24 -nolisten tcp </dev/null >/dev/null 2>&1 &
  XVFB_PID=$!
  for _ in $(seq 100); do [ -e "/tmp/.X11-unix/X$n" ] && break; sleep 0.1; done
  flock -u 8
  exec 8>&-
  DISPLAY=":$n"
}

prepare_prefix() {
  if [ ! -f "$WINEPREFIX/system.reg" ]; then
    mkdir -p "$WINEPREFIX"
    detached "$wine" wineboot -i
    detached wineserver -w
  fi
  # Nothing outside the prefix and the build tree is reachable from a test.
  rm -f "$WINEPREFIX/dosdevices/z:"
  ln -sfn "$build" "$WINEPREFIX/dosdevices/t:"
  detach_profile_folders || { stop_session; exit 1; }
}

# Wine links the profile's Desktop, Documents and the rest, and folders deep under AppData
# (Templates among them), to the Linux home folder; a test that works in one of them would reach
# the host. Every link under drive_c becomes a plain folder of the prefix, and a session whose
# drive_c still holds a link does not start.
detach_profile_folders() {
  local link
  while IFS= read -r -d '' link; do
    rm -f "$link"
    mkdir -p "$link"
  done < <(find "$WINEPREFIX/drive_c" -type l -print0)
  local left
  left=$(find "$WINEPREFIX/drive_c" -type l | head -n 5)
  if [ -n "$left" ]; then
    printf 'wine-session: links to the Linux side remain under drive_c:\n%s\n' "$left" >&2
    return 1
  fi
}

stop_session() {
  detached wineserver -k || true
  if [ -f "$envfile" ]; then
    local pid
    pid=$(sed -n 's/^XVFB_PID=//p' "$envfile")
    [ -n "$pid" ] && kill "$pid" 2>/dev/null || true
    rm -f "$envfile"
  elif [ -n "${XVFB_PID:-}" ]; then
    kill "$XVFB_PID" 2>/dev/null || true
  fi
}

case "$cmd" in
  start)
    start_xvfb
    export DISPLAY
    # A server started earlier without this display would keep windows off it.
    detached wineserver -k || true
    detached wineserver -w || true
    prepare_prefix
    (setsid wineserver -p </dev/null >/dev/null 2>&1 &)
    detached "$wine" wineboot
    detach_profile_folders || { stop_session; exit 1; }
    cat >"$envfile" <<ENV
WINEPREFIX=$WINEPREFIX
WINEDEBUG=$WINEDEBUG
WINEDLLOVERRIDES=$WINEDLLOVERRIDES
WINELOADER=$WINELOADER
DISPLAY=$DISPLAY
XVFB_PID=$XVFB_PID
ENV
    ;;
  stop)
    stop_session
    ;;
  *)
    echo "usage: wine-session.sh start|stop BUILD_DIR" >&2
    exit 2
    ;;
esac
