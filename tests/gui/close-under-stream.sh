#!/usr/bin/env bash
# Zarvik.exe under Wine with a camera-side stream that never pauses (38400 baud's 3,840 bytes/s on
# COM1): pressing 关闭串口 releases the port (the streamer sees the hang-up), opening it again shows
# no box and the stream comes back, and closing the dialog with the port open ends the process.
#   close-under-stream.sh ZARVIK_EXE DRIVER_EXE STREAMER ARTIFACTS_DIR
set -uo pipefail
ZARVIK_EXE=$1 DRIVER_EXE=$2 STREAMER=$3 ARTIFACTS=$4
mkdir -p "$ARTIFACTS"
ZARVIK_EXE=$(realpath "$ZARVIK_EXE") DRIVER_EXE=$(realpath "$DRIVER_EXE") ARTIFACTS=$(realpath "$ARTIFACTS")
# shellcheck source=lib.sh
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
BTN_OPEN=1000 STATUS=1006 EDIT_RECEIVE=1010 SC_CLOSE=0xF060
RATE=3840

streamer_pid=""
finish() {
  local rc=$?
  if [ $rc -ne 0 ]; then
    screenshot close-under-stream-failed
    log "  status: $(drive text $STATUS 2>&1)"
    log "  streamer: $(tr '\n' ' ' <"$out" 2>/dev/null)"
  fi
  stop_app
  [ -n "$streamer_pid" ] && kill "$streamer_pid" 2>/dev/null
  cleanup_env
  exit $rc
}
trap finish EXIT

fail() {
  log "FAIL close_under_stream: $*"
  exit 1
}

# Each wait below ends with the event it waits for; its bound only catches a hang, and is generous:
# on a loaded machine the dialog under a stream answers slowly (a read of its texts may even time
# out once; it is then read again).
WAIT_S=30

# wait_streamer_line PATTERN COUNT SECONDS: the streamer has printed COUNT lines matching PATTERN.
wait_streamer_line() {
  local end=$((SECONDS + $3))
  while [ $SECONDS -lt $end ]; do
    [ "$(grep -c "$1" "$out")" -ge "$2" ] && return 0
    sleep 0.05
  done
  return 1
}

# wait_log_growth SECONDS: the receive display grows (the stream reaches the dialog).
wait_log_growth() {
  local first="" now end=$((SECONDS + $1))
  while [ $SECONDS -lt $end ]; do
    if [ -z "$first" ]; then
      first=$(drive text-length $EDIT_RECEIVE 2>/dev/null)
    elif now=$(drive text-length $EDIT_RECEIVE 2>/dev/null) && [ "$now" -gt "$first" ]; then
      return 0
    fi
    sleep 0.25
  done
  return 1
}

ensure_display || exit 1
ensure_wine >"$ARTIFACTS/wine-setup.log" 2>&1 || exit 1
[ -x "$STREAMER" ] || fail "no streamer at $STREAMER (build the native tree first)"
mkdir -p "$WINEPREFIX/ports"
rm -f "$COM1_LINK"
out="$ARTIFACTS/close-under-stream.out"
"$STREAMER" --link "$COM1_LINK" --bytes 100000000 --rate $RATE --settle-ms 0 >"$out" 2>&1 &
streamer_pid=$!
for _ in $(seq 100); do [ -e "$COM1_LINK" ] && break; sleep 0.05; done

start_app C.UTF-8 || fail "the dialog did not start"
# The engine soon tells of a wrong rate (the stream is no camera), so the button shows the open port.
drive click $BTN_OPEN || fail "open"
drive expect-text $BTN_OPEN '关闭串口' $((WAIT_S * 1000)) || fail "the port did not open"
wait_log_growth $WAIT_S || fail "the stream does not reach the receive display"
sleep 2  # a while of steady stream

drive click $BTN_OPEN || fail "close"
drive expect-text $STATUS 'STATUS：COM Port Closed' $((WAIT_S * 1000)) || fail "the dialog did not show the port closed"
wait_streamer_line '^hang-up' 1 $WAIT_S || fail "the port is still held $WAIT_S s after 关闭串口"

drive click $BTN_OPEN || fail "reopen"
drive no-box 1500 || fail "a box came up on reopening the port"
drive expect-text $BTN_OPEN '关闭串口' $((WAIT_S * 1000)) || fail "the port did not open again"
wait_streamer_line '^reopened' 1 $WAIT_S || fail "the streamer did not see the port open again"
wait_log_growth $WAIT_S || fail "the stream does not reach the receive display after the reopen"

drive syscommand $SC_CLOSE || fail "close box"
drive expect-gone $((WAIT_S * 1000)) || fail "the dialog did not go"
wait_pid_gone "$APP_PID" $WAIT_S || fail "Zarvik.exe still runs $WAIT_S s after its dialog was closed"
APP_PID=""
wait_streamer_line '^hang-up' 2 $WAIT_S || fail "the port was not released at exit"
echo "PASS close_under_stream"
