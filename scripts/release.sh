#!/usr/bin/env bash
# The release: installs what is missing, builds the release presets (native and Windows), writes the
# Debian package and the Windows zip into dist/ with CPack, and tests both packages.
#   dist/zarvik_<version>_amd64.deb, dist/zarvik-<version>-windows-x64.zip
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"

scripts/install-deps.sh

jobs=${ZARVIK_JOBS:-$(nproc)}
echo "== configure and build: release"
cmake --preset release >/dev/null
cmake --build --preset release -j "$jobs"
# The Windows programs alone, in a build folder of their own (the mingw-release preset's folder keeps
# its tests).
win_build=build/mingw-release-package
echo "== configure and build: mingw-release, programs only ($win_build)"
cmake --preset mingw-release -B "$win_build" -DZARVIK_TESTS=OFF >/dev/null
cmake --build "$win_build" -j "$jobs"
# The package test works the dialog with the tests' driver program (from the mingw preset).
[ -f build/mingw/CMakeCache.txt ] || cmake --preset mingw >/dev/null
cmake --build --preset mingw -j "$jobs" --target zarvik_gui_driver >/dev/null

version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' build/release/CMakeCache.txt)
deb=dist/zarvik_${version}_amd64.deb
zip=dist/zarvik-${version}-windows-x64.zip
rm -f "$deb" "$zip"
mkdir -p dist
for dir in build/release "$win_build"; do
  echo "== package: $dir"
  (cd "$dir" && cpack >/dev/null)
done
for f in "$deb" "$zip"; do
  [ -f "$f" ] || { echo "release.sh: $f was not written" >&2; exit 1; }
done
ls -l "$deb" "$zip"

# The package test runs the Windows programs under Wine, in the project's prefix on an X display.
export WINEPREFIX="$root/build/wineprefix"
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
# Our own run ends the Wine server the test leaves running; within scripts/test-all.sh that run does.
if [ -z "${ZARVIK_WINE_OWNED:-}" ]; then
  trap '/usr/lib/wine/wineserver -k 2>/dev/null || true' EXIT
fi
echo "== test: packages"
bash tests/release/package-test.sh "$version" "$deb" "$zip" build/mingw/tests/gui/zarvik-driver.exe
