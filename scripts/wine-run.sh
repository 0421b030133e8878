#!/usr/bin/env bash
# Runs a Windows program under Wine in the project's own prefix (created on first use).
# Used as CMake's cross-compiling emulator, so CTest runs the Windows test programs through it.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
export WINEPREFIX=${WINEPREFIX:-$here/../build/wineprefix}
export WINEDEBUG=${WINEDEBUG:--all}
export WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-mscoree,mshtml=}
"$here/wine-prefix.sh"
exec /usr/lib/wine/wine64 "$@"
