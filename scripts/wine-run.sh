#!/usr/bin/env bash
# Runs a Windows program under Wine in the project's own prefix (created on first use).
# Used as CMake's cross-compiling emulator, so CTest runs the Windows test programs through it.
#
# The program's output goes through a file, not straight to our stdout: the first Wine process of a
# session starts Wine's own background processes (services, the desktop window), which inherit its
# stdout and live on. Were that CTest's pipe, CTest would wait for it to close until the time-out.
set -uo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
export WINEPREFIX=${WINEPREFIX:-$here/../build/wineprefix}
export WINEDEBUG=${WINEDEBUG:--all}
export WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-mscoree,mshtml=}
"$here/wine-prefix.sh" || exit 1

out=$(mktemp "${TMPDIR:-/tmp}/wine-run.XXXXXX")
/usr/lib/wine/wine64 "$@" <&0 >"$out" 2>&1 &
pid=$!
# Shown as it comes, so that a run ended by a time-out still shows how far it got; tail ends with the
# program (it inherits the pipe, but not Wine's background processes).
tail -n +1 -s 0.2 -f --pid="$pid" "$out" &
tailpid=$!
finish() { wait "$tailpid" 2>/dev/null; rm -f "$out"; }
trap 'kill "$pid" 2>/dev/null; finish; exit 143' TERM INT
wait "$pid"
rc=$?
finish
exit $rc
