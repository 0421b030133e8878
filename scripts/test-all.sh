#!/usr/bin/env bash
# The whole test run: installs what is missing, builds every preset and runs every test
# (native, AddressSanitizer+UBSan, ThreadSanitizer for the threaded parts, Windows build under Wine,
# the release build), then makes the release packages and tests them (scripts/release.sh).
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"

scripts/install-deps.sh

jobs=$(nproc)
# The tests wait on the line's time far more than they compute: on a small machine whose cores stand
# idle, more of them run at once than there are cores (two more for each idle core, six at most).
# Cores that another load keeps busy get one test each: the line tests' timing is the point.
# ZARVIK_TEST_JOBS sets the count.
test_jobs() {
  if [ -n "${ZARVIK_TEST_JOBS:-}" ]; then echo "$ZARVIK_TEST_JOBS"; return; fi
  if [ "$jobs" -ge 6 ]; then echo "$jobs"; return; fi
  local idle n
  idle=$(python3 "$root/scripts/idle-cores.py" 2>/dev/null) || idle=0
  n=$((jobs + 2 * idle))
  echo $((n > 6 ? 6 : n))
}
began=$SECONDS
stage() { printf '== %s (at %d:%02d)\n' "$1" $(((SECONDS - began) / 60)) $(((SECONDS - began) % 60)); }

# The debug build's tests run under AddressSanitizer+UBSan (asserts on), the optimised build's as
# they ship; the plain native preset is for working on the code. The Windows tests' simulated camera
# and stream source come from the release build.
presets=(asan tsan release mingw)
for p in "${presets[@]}"; do
  stage "configure and build: $p"
  if [ "$p" = mingw ]; then
    cmake --preset "$p" -DZARVIK_NATIVE_BUILD_DIR="$root/build/release" >/dev/null
  else
    cmake --preset "$p" >/dev/null
  fi
  cmake --build --preset "$p" -j "$jobs"
done

# Windows side: one prefix for the run, a persistent wineserver, and an X display for the dialogs.
export WINEPREFIX="$root/build/wineprefix"
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
scripts/wine-prefix.sh
/usr/lib/wine/wineserver -p 2>/dev/null || true
# Start Wine's background processes now, detached from any test's output.
/usr/lib/wine/wine64 cmd /c exit </dev/null >/dev/null 2>&1 || true
xvfb_pid=""
cleanup() {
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

status=0
for p in "${presets[@]}"; do
  n=$(test_jobs)
  # Under Wine four at most: each test starts Wine processes of its own.
  [ "$p" = mingw ] && [ "$n" -gt 4 ] && n=4
  stage "test: $p, $n at once"
  ctest --preset "$p" -j "$n" || status=1
done

stage "release packages"
ZARVIK_WINE_OWNED=1 ZARVIK_JOBS=$jobs scripts/release.sh || status=1
stage "done, status $status"
exit $status
