#!/usr/bin/env bash
# zarvik-cli.exe under Wine: "ports" lists the mapped COM ports, and "find" works through COM ports
# mapped to simulated cameras on pseudo-terminals: a camera at 9600 baud (COM9), an empty line (COM10),
# a camera at 38400 baud (COM11), and COM7, which never opens (the prefix maps it to a folder).
#
#   find-wine.sh ZARVIK_CLI_EXE NATIVE_CAMSIM PTYMODEM_LIB
#
# Run with WINEPREFIX set (scripts/wine-prefix.sh creates it). Exits 0 when every check passes.
set -uo pipefail
cli=$1
camsim=$2
preload=$3
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root=$(cd "$here/../../.." && pwd)
[ -x "$camsim" ] || { echo "find-wine: no native zarvik-camsim at $camsim (build the native preset first)"; exit 1; }

work=$(mktemp -d "${TMPDIR:-/tmp}/zarvik-find-wine.XXXXXX")
# The simulated cameras are this script's background jobs.
trap 'kill $(jobs -p) 2>/dev/null; wait; rm -rf "$work"' EXIT

camera() {  # camera NAME [camsim options]: a camera on a pty, linked as $work/NAME
  local name=$1
  shift
  "$camsim" --link "$work/$name" "$@" >"$work/$name.out" 2>&1 &
  for _ in $(seq 100); do [ -e "$work/$name" ] && return 0; sleep 0.05; done
  echo "find-wine: zarvik-camsim $name did not start: $(cat "$work/$name.out")"
  exit 1
}
camera slow --address 18 --baud 9600
camera empty --no-camera
camera fast --address 200

failures=0
check() {  # check WHAT FILE TEXT: FILE must hold TEXT
  if grep -qF -- "$3" "$2"; then
    echo "ok: $1"
  else
    echo "FAILED: $1: no '$3' in $(basename "$2"):"
    cat "$2"
    failures=$((failures + 1))
  fi
}

# The program's output goes to files: Wine's background processes must not hold a pipe of ours.
run() {  # run NAME ARGS...: zarvik-cli.exe with stdout in NAME.out, stderr in NAME.err
  local name=$1
  shift
  "$root/tests/serial/wine/with-pty-port.sh" --preload "$preload" \
    --map 9 "$work/slow" --map 10 "$work/empty" --map 11 "$work/fast" -- \
    /usr/lib/wine/wine64 "$cli" "$@" >"$work/$name.out" 2>"$work/$name.err" </dev/null
  echo "exit $?" >>"$work/$name.out"
}

run ports ports
check "ports has a header row" "$work/ports.out" "PORT  "
check "ports lists the mapped COM9" "$work/ports.out" "COM9 "
run ports-json --json ports
check "ports JSON has every field, null where nothing is known" "$work/ports-json.out" '"by_id":null,"description":'
check "ports JSON: no latency timer known" "$work/ports-json.out" '"latency_ms":null,"manufacturer":null,"name":"COM9"'

run find-all --json find --all --ports COM9,COM10,COM11,COM7
check "find --all: exit 0" "$work/find-all.out" "exit 0"
check "find --all: the camera at 9600 baud on COM9" "$work/find-all.out" \
  '{"address":18,"address_text":"018  (0x12)","baud":9600,"port":"COM9"}'
check "find --all: the camera at 38400 baud on COM11" "$work/find-all.out" \
  '{"address":200,"address_text":"200  (0xC8)","baud":38400,"port":"COM11"}'
check "find --all: the empty line tried at every rate" "$work/find-all.out" \
  '{"bauds_tried":[38400,9600,19200,57600,115200],"message":"no answer","outcome":"no_answer","port":"COM10"}'
check "find --all: COM7 is not scanned" "$work/find-all.out" '{"bauds_tried":[],'
check "find --all: progress on stderr" "$work/find-all.err" "find: COM10 at 115200 baud"

run find-first find --ports COM11,COM9
check "find: stops at the first camera" "$work/find-first.out" "Camera found on COM11 at 38400 baud, address 200  (0xC8)."
check "find: exit 0" "$work/find-first.out" "exit 0"
if grep -qF "COM9" "$work/find-first.out"; then
  echo "FAILED: find tried COM9 after the camera on COM11"; failures=$((failures + 1))
fi

run find-none find --ports COM10,COM7
check "find without a camera: exit 1" "$work/find-none.out" "exit 1"
check "find without a camera: what was tried" "$work/find-none.out" \
  "COM10  no answer (tried 38400, 9600, 19200, 57600, 115200)"

[ "$failures" -eq 0 ] && echo "find-wine: all checks passed" || echo "find-wine: $failures check(s) failed"
exit $((failures > 0))
