#!/usr/bin/env bash
# The release: installs what is missing, builds the release presets (native and Windows), writes the
# Debian package, the Windows zip and their SHA256SUMS into dist/ with CPack, and tests the packages.
#   dist/zarvik_<version>_amd64.deb, dist/zarvik-<version>-windows-x64.zip, dist/SHA256SUMS
#
#   release.sh [--packages-only]    --packages-only: the packages without their test
#
# The packages are reproducible: every time in them is the commit's (SOURCE_DATE_EPOCH, unless the
# caller sets it), so two builds of one commit give the same bytes (the package test checks it).
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"
packages_only=0
case ${1:-} in
  "") ;;
  --packages-only) packages_only=1 ;;
  *) echo "usage: release.sh [--packages-only]" >&2; exit 2 ;;
esac

scripts/install-deps.sh

# What goes into an archive besides the files themselves: their time, the zone a zip's times are
# written in, and the modes of the folders the install makes.
if [ -z "${SOURCE_DATE_EPOCH:-}" ]; then
  if SOURCE_DATE_EPOCH=$(git -C "$root" log -1 --format=%ct 2>/dev/null) && [ -n "$SOURCE_DATE_EPOCH" ]; then
    export SOURCE_DATE_EPOCH
  else
    unset SOURCE_DATE_EPOCH
    echo "release.sh: not a git checkout: the packages carry the time of this build" >&2
  fi
fi
export TZ=UTC
umask 022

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

version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' build/release/CMakeCache.txt)
deb=zarvik_${version}_amd64.deb
zip=zarvik-${version}-windows-x64.zip
rm -f "dist/$deb" "dist/$zip" dist/SHA256SUMS
mkdir -p dist
for dir in build/release "$win_build"; do
  echo "== package: $dir"
  (cd "$dir" && cpack >/dev/null)
done
for f in "$deb" "$zip"; do
  [ -f "dist/$f" ] || { echo "release.sh: dist/$f was not written" >&2; exit 1; }
done
(cd dist && sha256sum "$deb" "$zip" >SHA256SUMS)
ls -l "dist/$deb" "dist/$zip" dist/SHA256SUMS
[ "$packages_only" -eq 0 ] || exit 0

# The package test works the dialog with the tests' driver program (from the mingw preset).
[ -f build/mingw/CMakeCache.txt ] || cmake --preset mingw >/dev/null
cmake --build --preset mingw -j "$jobs" --target zarvik_gui_driver >/dev/null

# The package test runs the Windows programs under Wine, in the project's prefix on an X display.
export WINEPREFIX="$root/build/wineprefix"
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
# Our own run ends the Wine server the test leaves running; within scripts/test-all.sh that run does.
if [ -z "${ZARVIK_WINE_OWNED:-}" ]; then
  trap '/usr/lib/wine/wineserver -k 2>/dev/null || true' EXIT
fi
echo "== test: packages"
bash tests/release/package-test.sh "$version" "dist/$deb" "dist/$zip" build/mingw/tests/gui/zarvik-driver.exe
