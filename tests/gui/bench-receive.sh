#!/usr/bin/env bash
# Receive benchmark of the dialog tool: a paced stream (default 1 MiB at 115200 baud's byte rate)
# into the open dialog; every byte must reach the hex log (3 characters per byte). Prints the rate
# the log kept and the CPU time of the dialog's UI thread. Never fails on speed; fails when a byte
# is missing from the log.
#   bench-receive.sh ZARVIK_EXE DRIVER_EXE STREAMER ARTIFACTS_DIR [BYTES] [RATE]
set -uo pipefail
ZARVIK_EXE=$1 DRIVER_EXE=$2 STREAMER=$3 ARTIFACTS=$4
BYTES=${5:-1048576}
RATE=${6:-11520}
mkdir -p "$ARTIFACTS"
ZARVIK_EXE=$(realpath "$ZARVIK_EXE") DRIVER_EXE=$(realpath "$DRIVER_EXE") ARTIFACTS=$(realpath "$ARTIFACTS")
# shellcheck source=lib.sh
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
BTN_OPEN=1000 CB_BAUD=1004 EDIT_RECEIVE=1010 BAUD_115200_ROW=4

streamer_pid=""
finish() {
  stop_app
  [ -n "$streamer_pid" ] && kill "$streamer_pid" 2>/dev/null
  cleanup_env
}
trap finish EXIT

ensure_display || exit 1
# The persistent server keeps whatever output it was started with open: not our caller's pipe.
ensure_wine >"$ARTIFACTS/wine-setup.log" 2>&1 || exit 1
[ -x "$STREAMER" ] || { log "no streamer at $STREAMER (build the native tree first)"; exit 1; }
mkdir -p "$WINEPREFIX/ports"
out="$ARTIFACTS/streamer.out"
"$STREAMER" --link "$COM1_LINK" --bytes "$BYTES" --rate "$RATE" >"$out" 2>&1 &
streamer_pid=$!
for _ in $(seq 100); do [ -e "$COM1_LINK" ] && break; sleep 0.05; done

start_app C.UTF-8 || exit 1
drive select $CB_BAUD $BAUD_115200_ROW || exit 1
cpu_before=$(drive cpu)
drive click $BTN_OPEN || exit 1
begin=$(date +%s.%N)
want=$((BYTES * 3))
# The first four bytes after the engine empties its receive buffer (its power-on check does, 300 ms
# after the fifth byte) are shown only with the next refresh, which the fifth byte brings: the last
# four bytes of the stream may wait for one that never comes.
held=4
have=0 last=-1 stalled=0 first="" end=$begin read_failures=0
while [ "$have" -lt "$want" ]; do
  sleep 0.2
  # A read of the log's length may fail now and then on a loaded machine (Wine could not start the
  # driver, or the dialog was busy past the driver's send bound); only a run of failures is the
  # dialog's fault.
  if ! now=$(drive text-length $EDIT_RECEIVE) || ! [[ "$now" =~ ^[0-9]+$ ]]; then
    read_failures=$((read_failures + 1))
    log "reading the log's length failed ($read_failures in a row): '$now'"
    [ $read_failures -lt 5 ] || { log "FAILED: the log's length could not be read"; exit 1; }
    continue
  fi
  read_failures=0 have=$now
  if [ "$have" = "$last" ]; then
    stalled=$((stalled + 1))
    # No growth for 20 s: bytes were lost, or the stream is stuck behind a port nobody reads.
    if [ $stalled -ge 100 ]; then break; fi
    if [ $stalled -ge 10 ] && [ "$have" -ge $((want - 3 * held)) ] && grep -q '^sent' "$out"; then break; fi
  else
    stalled=0
    end=$(date +%s.%N)  # the log's last growth, to within a poll
    # When the log first grew: the log's own rate is counted from here, without the opening of the
    # port and the streamer's settling before its first byte.
    [ -z "$first" ] && [ "$have" -gt 0 ] && first=$end && first_have=$have
  fi
  last=$have
done
cpu_after=$(drive cpu)
screenshot bench-end
shown=$((have / 3))
echo "stream: $(grep '^sent' "$out")"
awk -v b="$begin" -v e="$end" -v shown="$shown" -v total="$BYTES" -v rate="$RATE" 'BEGIN {
  s = e - b
  printf "log: %d of %d bytes shown in %.1f s = %.0f bytes/s (%.3f of the offered %d bytes/s)\n",
         shown, total, s, shown / s, shown / s / rate, rate }'
[ -n "$first" ] && awk -v f="$first" -v e="$end" -v shown="$shown" -v fh="$first_have" 'BEGIN {
  s = e - f; n = shown - int(fh / 3)
  if (s > 0) printf "log from its first byte: %d bytes in %.1f s = %.0f bytes/s = %.2f x 11520 bytes/s\n", n, s, n / s, n / s / 11520 }'
ui_before=${cpu_before#ui_thread_ms=} ui_after=${cpu_after#ui_thread_ms=}
awk -v a="$ui_before" -v b="$ui_after" -v n="$shown" -v t="$begin" -v e="$end" 'BEGIN {
  ms = b - a
  printf "UI thread CPU: %d ms for %d bytes = %.1f us per byte, %.2f of the wall time\n",
         ms, n, n ? ms * 1000 / n : 0, ms / 1000 / (e - t) }'
# Speed never fails it; a lost byte does.
if [ "$shown" -gt "$BYTES" ]; then
  echo "DOUBLED: the log shows $shown bytes of the $BYTES sent"
  exit 1
elif [ "$shown" -eq "$BYTES" ]; then
  echo "every byte reached the log"
elif [ $((BYTES - shown)) -le $held ] && grep -q '^sent' "$out"; then
  echo "every byte reached the log but the last $((BYTES - shown)), which wait for the next refresh"
else
  echo "LOST: $((BYTES - shown)) bytes missing from the log"
  exit 1
fi
