#!/usr/bin/env bash
# The release: installs what is missing, builds the release presets (native and Windows), writes the
# Debian package and the Windows zip into dist/ with CPack, and tests both packages.
#   dist/zarvik_<version>_amd64.deb, dist/zarvik-<version>-windows-x64.zip
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"

scripts/install-deps.sh

jobs=${ZARVIK_JOBS:-$(nproc)}
for p in release mingw-release; do
  echo "== configure and build: $p"
  cmake --preset "$p" >/dev/null
  cmake --build --preset "$p" -j "$jobs"
done

version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' build/release/CMakeCache.txt)
deb=dist/zarvik_${version}_amd64.deb
zip=dist/zarvik-${version}-windows-x64.zip
rm -f "$deb" "$zip"
mkdir -p dist
for p in release mingw-release; do
  echo "== package: $p"
  (cd "build/$p" && cpack >/dev/null)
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
bash tests/release/package-test.sh "$version" "$deb" "$zip" build/mingw-release/tests/gui/zarvik-driver.exe
