#!/usr/bin/env bash
# The two release packages as a user gets them:
# - the .deb: lintian finds nothing at any level (-I --pedantic); its metadata (dependencies
#   computed, bash-completion recommended), unpacked into a scratch root with dpkg -x; the installed
#   programs run (--version, --help, a query of the installed simulated camera), their manual pages
#   and completion checked (check-docs.sh), the files where the layout puts them;
# - the Windows zip: one folder with Zarvik.exe, zarvik-cli.exe, README.txt and the licence notices
#   of what is linked in; under Wine zarvik-cli.exe --version prints the version and Zarvik.exe
#   opens its dialog and closes;
# - dist/SHA256SUMS holds both; a clean clone of the commit builds both again, byte for byte, and
#   its README's from-source steps give what the README says (clean-clone-test.sh).
#
#   package-test.sh VERSION DEB ZIP DRIVER_EXE
# DRIVER_EXE is the tests' dialog driver (build/<mingw preset>/tests/gui/zarvik-driver.exe).
set -uo pipefail
version=$1 deb=$(realpath "$2") zip=$(realpath "$3") driver=$(realpath "$4")
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root=$(cd "$here/../.." && pwd)
scratch=$(mktemp -d "${TMPDIR:-/tmp}/zarvik-package-test.XXXXXX")
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
camsim_pid=""
cleanup() {
  [ -n "$camsim_pid" ] && kill "$camsim_pid" 2>/dev/null
  [ -n "${APP_PID:-}" ] && kill "$APP_PID" 2>/dev/null
  [ -n "${XVFB_PID:-}" ] && kill "$XVFB_PID" 2>/dev/null
  rm -rf "$scratch"
}
trap cleanup EXIT

# ---- the Debian package ----
echo "== $deb"
[ "$(basename "$deb")" = "zarvik_${version}_amd64.deb" ] || fail "package file name $(basename "$deb")"
# lintian's own notes (a run as root) go to stderr; every tag it reports goes to stdout.
tags=$(lintian -I --pedantic "$deb" 2>"$scratch/lintian.err") || fail "lintian failed: $(cat "$scratch/lintian.err")"
[ -z "$tags" ] || fail "lintian -I --pedantic reports:"$'\n'"$tags"
info=$(dpkg-deb -f "$deb" Package Version Architecture Depends Recommends Maintainer)
echo "$info"
grep -qx "Package: zarvik" <<<"$info" || fail "package name"
grep -qx "Recommends: bash-completion" <<<"$info" || fail "bash-completion is not recommended"
grep -qx "Maintainer: .* <[^@ ]*@zarvik\.example>" <<<"$info" || fail "the maintainer has no address at zarvik.example"
grep -qx "Version: $version" <<<"$info" || fail "package version"
grep -qx "Architecture: amd64" <<<"$info" || fail "architecture"
# Computed by dpkg-shlibdeps from the programs: the C library and libserialport at least.
depends=$(sed -n 's/^Depends: //p' <<<"$info")
for lib in libc6 libserialport0 libstdc++6; do
  grep -q "\b$lib\b" <<<"$depends" || fail "Depends lacks $lib: $depends"
done

dest=$scratch/root
dpkg -x "$deb" "$dest" || fail "dpkg -x"
for f in usr/bin/zarvik-cli usr/bin/zarvik-camsim \
         usr/share/man/man1/zarvik-cli.1.gz usr/share/man/man1/zarvik-camsim.1.gz \
         usr/share/bash-completion/completions/zarvik-cli usr/share/bash-completion/completions/zarvik-camsim \
         usr/share/zsh/vendor-completions/_zarvik-cli \
         usr/share/fish/vendor_completions.d/zarvik-cli.fish usr/share/fish/vendor_completions.d/zarvik-camsim.fish \
         usr/share/doc/zarvik/README.md usr/share/doc/zarvik/copyright usr/share/doc/zarvik/changelog.gz; do
  [ -f "$dest/$f" ] || fail "the package lacks /$f"
done
unexpected=$(cd "$dest" && find . -type f | sed 's|^\./||' | grep -vE '^usr/(bin/zarvik-(cli|camsim)|share/man/man1/zarvik-(cli|camsim)\.1\.gz|share/bash-completion/completions/zarvik-(cli|camsim)|share/zsh/vendor-completions/_zarvik-cli|share/fish/vendor_completions\.d/zarvik-(cli|camsim)\.fish|share/doc/zarvik/(README\.md|copyright|changelog\.gz))$')
[ -z "$unexpected" ] || fail "unexpected files in the package: $unexpected"
for p in zarvik-cli zarvik-camsim; do
  file "$dest/usr/bin/$p" | grep -q "stripped" && ! file "$dest/usr/bin/$p" | grep -q "not stripped" ||
    fail "/usr/bin/$p is not stripped"
done

cli=$dest/usr/bin/zarvik-cli camsim=$dest/usr/bin/zarvik-camsim
"$cli" --help | grep -q "^Subcommands:" || fail "installed zarvik-cli --help"
bash "$here/check-docs.sh" "$version" "$cli" "$camsim" "$dest/usr/share/man/man1" \
  "$dest/usr/share/bash-completion/completions/zarvik-cli" "$dest/usr/share/zsh/vendor-completions/_zarvik-cli" \
  "$dest/usr/share/fish/vendor_completions.d/zarvik-cli.fish" || fail "check-docs.sh on the installed tree"
# The installed programs together: the simulated camera found by the command line.
"$camsim" --link "$scratch/cam" --address 42 >"$scratch/camsim.out" 2>&1 &
camsim_pid=$!
for _ in $(seq 100); do [ -e "$scratch/cam" ] && break; sleep 0.05; done
found=$("$cli" query --port "$scratch/cam" 2>/dev/null | head -n 1)
[ "$found" = "Camera found at address 042  (0x2A)." ] || fail "installed zarvik-cli query: \"$found\""
kill "$camsim_pid" 2>/dev/null; wait "$camsim_pid" 2>/dev/null; camsim_pid=""

# ---- the Windows zip ----
echo "== $zip"
[ "$(basename "$zip")" = "zarvik-${version}-windows-x64.zip" ] || fail "zip file name $(basename "$zip")"
folder=zarvik-${version}-windows-x64
listing=$(unzip -Z1 "$zip" | grep -v '/$' | sort)
notices=(CLI11 nlohmann-json mingw-w64-runtime gcc-runtime-libraries)
expected=$( (printf '%s\n' "$folder/README.txt" "$folder/Zarvik.exe" "$folder/zarvik-cli.exe"
             printf "$folder/licenses/%s.txt\n" "${notices[@]}") | sort)
[ "$listing" = "$expected" ] || fail "zip holds: $(echo $listing)"
unzip -q "$zip" -d "$scratch/win" || fail "unzip"
win=$scratch/win/$folder
grep -q "COM" "$win/README.txt" && grep -q "Exit codes" "$win/README.txt" || fail "README.txt lacks the COM port or exit code sections"
grep -q $'\r$' "$win/README.txt" || fail "README.txt has no CRLF line ends"
grep -q "Zarvik $version" "$win/README.txt" || fail "README.txt does not name version $version"
# Each notice names its project and holds its licence's conditions; README.txt lists each.
while read -r notice words; do
  grep -q "$words" "$win/licenses/$notice.txt" 2>/dev/null || fail "licenses/$notice.txt lacks \"$words\""
  grep -q "$notice.txt" "$win/README.txt" || fail "README.txt does not list licenses/$notice.txt"
done <<'NOTICES'
CLI11 Redistributions in binary form must reproduce the above copyright
nlohmann-json The above copyright notice and this permission notice shall be included
mingw-w64-runtime Redistributions in binary form must reproduce the accompanying
gcc-runtime-libraries GCC RUNTIME LIBRARY EXCEPTION
NOTICES
# The Windows programs carry no link time, and no symbols.
for exe in Zarvik.exe zarvik-cli.exe; do
  stamp=$(x86_64-w64-mingw32-objdump -p "$win/$exe" | sed -n 's/^Time\/Date[[:space:]]*//p')
  [ "$stamp" = "Thu Jan  1 00:00:00 1970" ] || fail "$exe has a time stamp in its header: $stamp"
  x86_64-w64-mingw32-nm "$win/$exe" 2>&1 | grep -q "no symbols" || fail "$exe is not stripped"
done

export WINEPREFIX=${WINEPREFIX:-$root/build/wineprefix}
version_line=$("$root/scripts/wine-run.sh" "$win/zarvik-cli.exe" --version | tr -d '\r')
[[ $version_line =~ ^zarvik-cli\ ${version//./\\.}(\ \([0-9a-f]+\))?$ ]] || fail "zarvik-cli.exe --version under Wine: \"$version_line\""

# Zarvik.exe: its dialog opens under Wine, and the close box ends the process.
ZARVIK_EXE=$win/Zarvik.exe DRIVER_EXE=$driver ARTIFACTS=$scratch/artifacts CAMSIM=/bin/false
mkdir -p "$ARTIFACTS"
# shellcheck source=../gui/lib.sh
source "$root/tests/gui/lib.sh"
if ensure_display && ensure_wine && start_app C.UTF-8; then
  caption=$(drive text 0 | tr -d '\r')
  [ "$caption" = "RS485串口摄像头序号修改工具v1.0" ] || fail "Zarvik.exe caption \"$caption\""
  drive syscommand 0xF060 >/dev/null
  drive expect-gone 10000 >/dev/null || fail "Zarvik.exe's dialog did not close"
  wait_pid_gone "$APP_PID" 10 || fail "Zarvik.exe still runs after its dialog closed"
  APP_PID=""
else
  fail "Zarvik.exe did not show its dialog under Wine"
fi

# ---- the checksums, and the same packages from a clean clone ----
dist=$(dirname "$deb")
echo "== $dist/SHA256SUMS"
[ "$dist" = "$(dirname "$zip")" ] || fail "the .deb and the zip are not in one folder"
listed=$(cut -d' ' -f3 "$dist/SHA256SUMS" 2>/dev/null | sort | tr '\n' ' ')
[ "$listed" = "$(printf '%s\n' "$(basename "$deb")" "$(basename "$zip")" | sort | tr '\n' ' ')" ] ||
  fail "SHA256SUMS lists: $listed"
(cd "$dist" && sha256sum --quiet -c SHA256SUMS) || fail "sha256sum -c SHA256SUMS"
bash "$root/tests/release/clean-clone-test.sh" "$version" "$deb" "$zip" || fail "clean-clone-test.sh"

if [ "$failures" -gt 0 ]; then
  echo "package test: $failures check(s) failed"
  exit 1
fi
echo "package test: both packages as expected"
