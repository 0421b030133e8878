#!/usr/bin/env bash
# Runs a command (usually scripts/wine-run.sh PROGRAM.exe) with Wine COM ports wired to pseudo-terminals,
# and with the modem-line preload library that Wine needs on a pty (see ptymodem.c).
#
#   with-pty-port.sh [--preload LIB] [--null-modem M N]... [--map N PATH]... -- COMMAND [ARGS...]
#
#   --null-modem M N  joins COMM and COMN by a null modem: socat with two pseudo-terminals; what one
#                     port writes the other reads. Removed when the command ends. The command can pull
#                     the plug: creating the file unplug-M in $ZARVIK_NULL_MODEM_DIR (seen from Windows
#                     as Z: followed by that path) ends that null modem, so both ports lose their device.
#   --map N PATH      points COMN at an existing pseudo-terminal PATH (for example the camera
#                     simulator's /dev/pts/K, or a link to it).
#   --preload LIB     the preload library (libzarvik_ptymodem.so, built in the mingw build folder under
#                     tests/serial/wine/); default: $ZARVIK_PTYMODEM.
#
# WINEPREFIX names the prefix (default: build/wineprefix); it is created by scripts/wine-prefix.sh if
# needed. COMn is $WINEPREFIX/ports/comN there. Exits with the command's status.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root=$(cd "$here/../../.." && pwd)
export WINEPREFIX=${WINEPREFIX:-$root/build/wineprefix}
export WINEDEBUG=${WINEDEBUG:--all}
export WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-mscoree,mshtml=}

preload=${ZARVIK_PTYMODEM:-}
modems=()
maps=()
while [ $# -gt 0 ]; do
  case "$1" in
    --preload) preload=$2; shift 2 ;;
    --null-modem) modems+=("$2:$3"); shift 3 ;;
    --map) maps+=("$2:$3"); shift 3 ;;
    --) shift; break ;;
    *) echo "with-pty-port: unknown option $1" >&2; exit 2 ;;
  esac
done
[ $# -gt 0 ] || { echo "with-pty-port: no command given" >&2; exit 2; }
[ -n "$preload" ] && [ -f "$preload" ] || { echo "with-pty-port: preload library not found: '$preload'" >&2; exit 2; }
preload=$(realpath "$preload")  # the dynamic loader needs it from any working folder

"$root/scripts/wine-prefix.sh"
ports="$WINEPREFIX/ports"
work=$(mktemp -d)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT

for pair in "${modems[@]}"; do
  a=${pair%%:*}
  b=${pair##*:}
  socat pty,rawer,link="$work/com$a" pty,rawer,link="$work/com$b" </dev/null >"$work/socat-$a-$b.log" 2>&1 &
  pids+=($!)
  for _ in $(seq 100); do
    [ -e "$work/com$a" ] && [ -e "$work/com$b" ] && break
    sleep 0.05
  done
  [ -e "$work/com$a" ] && [ -e "$work/com$b" ] || { echo "with-pty-port: null modem COM$a-COM$b did not start" >&2; exit 1; }
  socat_pid=${pids[-1]}
  (while kill -0 "$socat_pid" 2>/dev/null; do
     if [ -e "$work/unplug-$a" ]; then kill "$socat_pid" 2>/dev/null; break; fi
     sleep 0.05
   done) &
  pids+=($!)
  ln -sfn "$(readlink "$work/com$a")" "$ports/com$a"
  ln -sfn "$(readlink "$work/com$b")" "$ports/com$b"
done
for entry in "${maps[@]}"; do
  ln -sfn "${entry#*:}" "$ports/com${entry%%:*}"
done

export ZARVIK_NULL_MODEM_DIR=$work
status=0
LD_PRELOAD="$preload${LD_PRELOAD:+:$LD_PRELOAD}" "$@" || status=$?
exit $status
