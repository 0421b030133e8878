#!/usr/bin/env bash
# The whole test run: installs what is missing, builds every preset and runs every test
# (native, AddressSanitizer+UBSan, ThreadSanitizer for the threaded parts, Windows build under Wine,
# the release build), then makes the release packages and tests them (scripts/release.sh).
#
# The tests mostly wait on the line's timing (a scan of the bus takes seconds of real time and little
# CPU), so each preset's tests run while the next preset builds, and more of them at once than there
# are cores: on two cores the run takes about half as long. Their output is shown preset by preset
# once they end.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"

scripts/install-deps.sh

jobs=$(nproc)
# Tests at once: every core, and at least six (they sleep far more than they compute).
test_jobs=$((jobs < 6 ? 6 : jobs))
presets=(native asan tsan mingw release)

# Windows side: one prefix for the run, a persistent wineserver, and an X display for the dialogs.
export WINEPREFIX="$root/build/wineprefix"
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
scripts/wine-prefix.sh
/usr/lib/wine/wineserver -p 2>/dev/null || true
# Start Wine's background processes now, detached from any test's output.
/usr/lib/wine/wine64 cmd /c exit </dev/null >/dev/null 2>&1 || true
xvfb_pid=""
test_pids=()
cleanup() {
  for pid in "${test_pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
  /usr/lib/wine/wineserver -k 2>/dev/null || true
}
trap cleanup EXIT
if [ -z "${DISPLAY:-}" ]; then
  for n in $(seq 90 120); do
    if [ ! -e "/tmp/.X$n-lock" ] && [ ! -e "/tmp/.X11-unix/X$n" ]; then
      Xvfb ":$n" -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
      xvfb_pid=$!
      export DISPLAY=":$n"
      break
    fi
  done
  for _ in $(seq 50); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done
fi

# One preset's tests, in the background, into build/<preset>/test-all.log; the status in .rc.
start_tests() {
  local p=$1 j=$test_jobs
  [ "$p" = mingw ] && j=4  # Wine's server serves every Windows process of the run
  (
    rc=0
    ctest --preset "$p" -j "$j" >"build/$p/test-all.log" 2>&1 || rc=$?
    echo "$rc" >"build/$p/test-all.rc"
  ) &
  test_pids+=($!)
}

for p in "${presets[@]}"; do
  echo "== configure and build: $p"
  cmake --preset "$p" >/dev/null
  cmake --build --preset "$p" -j "$jobs"
  rm -f "build/$p/test-all.rc"
  start_tests "$p"
done

status=0
for i in "${!presets[@]}"; do
  p=${presets[$i]}
  wait "${test_pids[$i]}" || true
  echo "== test: $p"
  cat "build/$p/test-all.log"
  [ "$(cat "build/$p/test-all.rc" 2>/dev/null || echo 1)" = 0 ] || status=1
done
test_pids=()

echo "== release packages"
ZARVIK_WINE_OWNED=1 ZARVIK_JOBS=$jobs scripts/release.sh || status=1
exit $status
