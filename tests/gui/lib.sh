# Shared pieces of the end-to-end runs: the environment (Wine prefix, display, simulated camera on
# COM1), starting and ending Zarvik.exe, and the driver. Sourced by run-scenarios.sh and the benchmark.
#
# Expects: ZARVIK_EXE, DRIVER_EXE, CAMSIM (native zarvik-camsim), ARTIFACTS (a folder for logs and
# screenshots), and ZARVIK_PTYMODEM (the preload library Wine needs on a pty; optional). Uses
# WINEPREFIX when set, else the project's build/wineprefix.

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root=$(cd "$here/../.." && pwd)
WINE=/usr/lib/wine/wine64
WINESERVER=/usr/lib/wine/wineserver
export WINEPREFIX=${WINEPREFIX:-$root/build/wineprefix}
export WINEDEBUG=${WINEDEBUG:--all}
export WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-mscoree,mshtml=}

COM1_LINK="$WINEPREFIX/ports/com1"
APP_PID=""
CAMSIM_PID=""
CAMSIM_OUT=""
XVFB_PID=""
DESKTOP_NAME=zarvik-gui
DESKTOP_SIZE=800x600

log() { printf '%s\n' "$*" >&2; }

# ---- environment ----

# A display: the one given (the full test run exports its Xvfb), else an Xvfb of our own.
ensure_display() {
  if [ -n "${DISPLAY:-}" ] && xdpyinfo >/dev/null 2>&1; then
    return 0
  fi
  local n
  for n in $(seq 140 180); do
    if [ ! -e "/tmp/.X$n-lock" ] && [ ! -e "/tmp/.X11-unix/X$n" ]; then
      Xvfb ":$n" -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
      XVFB_PID=$!
      export DISPLAY=":$n"
      break
    fi
  done
  local i
  for i in $(seq 100); do xdpyinfo >/dev/null 2>&1 && return 0; sleep 0.1; done
  log "no X display could be started"
  return 1
}

# The prefix, a persistent wineserver, and the programs of the dialog tests placed in a desktop of
# their own (so windows get a frame for the screenshots, and the driver sees the same windows).
ensure_wine() {
  "$root/scripts/wine-prefix.sh" || return 1
  "$WINESERVER" -p 2>/dev/null || true
  local exe
  for exe in Zarvik.exe zarvik-driver.exe; do
    "$WINE" reg add "HKCU\\Software\\Wine\\AppDefaults\\$exe\\Explorer" /v Desktop /t REG_SZ \
      /d "$DESKTOP_NAME" /f >/dev/null 2>&1 || return 1
  done
  "$WINE" reg add 'HKCU\Software\Wine\Explorer\Desktops' /v "$DESKTOP_NAME" /t REG_SZ \
    /d "$DESKTOP_SIZE" /f >/dev/null 2>&1 || return 1
}

cleanup_env() {
  stop_app
  stop_camsim
  [ -n "$XVFB_PID" ] && kill "$XVFB_PID" 2>/dev/null
  XVFB_PID=""
  return 0
}

# ---- the simulated camera on COM1 ----

# start_camsim [zarvik-camsim options]: a camera on a pty, linked as COM1.
start_camsim() {
  stop_camsim
  mkdir -p "$WINEPREFIX/ports"
  rm -f "$COM1_LINK"
  CAMSIM_OUT="$ARTIFACTS/camsim-$(date +%s%N).out"
  "$CAMSIM" --link "$COM1_LINK" "$@" >"$CAMSIM_OUT" 2>&1 &
  CAMSIM_PID=$!
  local i
  for i in $(seq 100); do
    [ -L "$COM1_LINK" ] && [ -e "$COM1_LINK" ] && return 0
    kill -0 "$CAMSIM_PID" 2>/dev/null || break
    sleep 0.05
  done
  log "zarvik-camsim did not come up: $(cat "$CAMSIM_OUT")"
  return 1
}

stop_camsim() {
  if [ -n "$CAMSIM_PID" ]; then
    kill "$CAMSIM_PID" 2>/dev/null
    wait "$CAMSIM_PID" 2>/dev/null
  fi
  CAMSIM_PID=""
  return 0
}

# ---- the dialog tool ----

# start_app [LANG]: Zarvik.exe under Wine in the given locale (default C.UTF-8), up to its dialog.
start_app() {
  local lang=${1:-C.UTF-8}
  stop_app
  # Wine needs the modem-line preload library on a pseudo-terminal (see tests/serial/wine/ptymodem.c).
  local preload=${ZARVIK_PTYMODEM:-}
  (cd "$(dirname "$ZARVIK_EXE")" && LANG=$lang LC_ALL=$lang LD_PRELOAD=$preload exec "$WINE" "$ZARVIK_EXE") \
    >"$ARTIFACTS/zarvik-$lang.log" 2>&1 &
  APP_PID=$!
  # A bound, not a pause: the wait ends when the dialog shows. Wine's start takes seconds on a
  # loaded machine.
  if ! drive wait-dialog 60000; then
    log "Zarvik.exe did not show its dialog"
    return 1
  fi
}

# Ends the app if it is still running: Esc first, then the process.
stop_app() {
  [ -n "$APP_PID" ] || return 0
  if kill -0 "$APP_PID" 2>/dev/null; then
    drive key 0x1B >/dev/null 2>&1
    wait_pid_gone "$APP_PID" 5 || kill "$APP_PID" 2>/dev/null
  fi
  wait "$APP_PID" 2>/dev/null
  APP_PID=""
  return 0
}

# wait_pid_gone PID SECONDS
wait_pid_gone() {
  local i
  for i in $(seq $(($2 * 20))); do
    kill -0 "$1" 2>/dev/null || return 0
    sleep 0.05
  done
  return 1
}

# drive_until EXPECTED SECONDS COMMAND ARGS: repeats a driver command that reads the dialog until it
# prints EXPECTED (a window's state may come a moment after the window: its focus, its lists), or
# the time is out; then prints what it found last.
drive_until() {
  local expected=$1 end=$((SECONDS + $2)) found=""
  shift 2
  while [ $SECONDS -lt $end ]; do
    found=$(drive "$@" 2>/dev/null) && [ "$found" = "$expected" ] && { printf '%s\n' "$found"; return 0; }
    sleep 0.1
  done
  found=$(drive "$@")
  printf '%s\n' "$found"
  [ "$found" = "$expected" ]
}

# drive COMMAND ARGS: one driver command; its output on stdout, failures on stderr.
drive() {
  local rc=0
  "$WINE" "$DRIVER_EXE" "$@" || rc=$?
  # The driver names its own failures; any other status is Wine's (a program that did not start).
  [ $rc -eq 0 ] || [ $rc -eq 1 ] || log "zarvik-driver $1: exited with status $rc"
  return $rc
}

# screenshot NAME: the whole screen (the desktop window with the dialog in it) as NAME.png.
screenshot() {
  import -window root -crop "$DESKTOP_SIZE+0+0" +repage "$ARTIFACTS/$1.png" 2>/dev/null || log "screenshot $1 failed"
}
