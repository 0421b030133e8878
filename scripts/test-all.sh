#!/usr/bin/env bash
# The whole test run: installs what is missing, builds every preset and runs every test
# (native, AddressSanitizer+UBSan, ThreadSanitizer for the threaded parts, Windows build under Wine,
# the release build), then makes the release packages and tests them (scripts/release.sh).
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"

scripts/install-deps.sh

jobs=$(nproc)
# The tests wait on the line's time far more than they compute: on a small machine more of them run
# at once than there are cores, at least 6 (ZARVIK_TEST_JOBS sets the count).
test_jobs=${ZARVIK_TEST_JOBS:-$((jobs > 6 ? jobs : 6))}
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
  stage "test: $p"
  if [ "$p" = mingw ]; then
    ctest --preset "$p" -j 4 || status=1
  else
    ctest --preset "$p" -j "$test_jobs" || status=1
  fi
done

stage "release packages"
ZARVIK_WINE_OWNED=1 ZARVIK_JOBS=$jobs scripts/release.sh || status=1
stage "done, status $status"
exit $status
