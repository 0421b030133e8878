#!/usr/bin/env bash
# The demo in one command on a fresh Debian machine: installs what is missing (the native toolchain and
# the command line's libraries only), builds zarvik-cli (native preset without the tests, only what it
# needs) and runs "zarvik-cli demo": a simulated camera on a pseudo-terminal at a
# random address, found, moved to another random address, and found there. Extra arguments go to
# zarvik-cli (e.g. --json). Quiet but for the demo's own output; a failed build shows its log.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/build/demo"

"$root/scripts/install-deps.sh" demo

log=$(mktemp)
trap 'rm -f "$log"' EXIT
cd "$root"
if ! { cmake --preset native -B "$build" -DZARVIK_TESTS=OFF -DZARVIK_MANPAGES=OFF && cmake --build "$build" --target zarvik-cli; } >"$log" 2>&1; then
  cat "$log" >&2
  echo "demo.sh: the build failed (log above)" >&2
  exit 1
fi

"$build/cli/zarvik-cli" "$@" demo
