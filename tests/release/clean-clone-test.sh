#!/usr/bin/env bash
# The commit as a new contributor and a second packager get it, in a clean clone of its own:
# - the README's from-source steps, as written, into a scratch prefix in place of /usr/local: the
#   set of packages they install has every tool the build looks for (help2man for the manual pages),
#   and the prefix holds what the README says: the programs, their manual pages, the completion;
# - scripts/release.sh --packages-only there: its .deb and zip must be byte for byte the ones given
#   (built elsewhere from the same commit), and so must its SHA256SUMS.
#
#   clean-clone-test.sh VERSION DEB ZIP
# Skips the comparison, and says so, when the work tree has changes that are not committed: its
# packages are then not the commit's.
set -uo pipefail
version=$1 deb=$(realpath "$2") zip=$(realpath "$3")
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root=$(cd "$here/../.." && pwd)
scratch=$(mktemp -d "${TMPDIR:-/tmp}/zarvik-clean-clone.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

commit=$(git -C "$root" rev-parse HEAD) || { echo "FAIL: $root is not a git checkout"; exit 1; }
src=$scratch/zarvik
git init -q "$src" && git -C "$src" fetch -q "$root" "$commit" && git -C "$src" checkout -q --detach FETCH_HEAD ||
  { echo "FAIL: cannot clone commit $commit"; exit 1; }
echo "== clean clone of $commit in $src"

# ---- from source, as the README says ----
prefix=$scratch/prefix
steps=$(awk '/^\*\*From source/ {f = 1; next} f && /^```sh/ {b = 1; next} b && /^```/ {exit} b' "$root/README.md")
[ -n "$steps" ] || fail "README.md has no from-source block"
set_name=$(sed -n 's/^bash scripts\/install-deps\.sh \([a-z]*\).*/\1/p' <<<"$steps")
[ -n "$set_name" ] || fail "the from-source block does not install its packages with scripts/install-deps.sh"
packages=$(bash "$src/scripts/install-deps.sh" --list "$set_name") || fail "install-deps.sh has no set \"$set_name\""
# The tools the build looks for, each from a package of that set (gzip is essential in Debian).
for tool in help2man; do
  path=$(command -v "$tool") || { fail "$tool is not installed here"; continue; }
  package=$(dpkg -S "$(realpath "$path")" 2>/dev/null | cut -d: -f1 | head -n 1)
  grep -qx "$package" <<<"$packages" || fail "install-deps.sh $set_name lacks $package (for $tool)"
done
log=$scratch/from-source.log
while IFS= read -r line; do
  line=${line%%#*}
  [ -n "${line// /}" ] || continue
  # The scratch prefix in place of /usr/local, and no root for it.
  line=${line#sudo }
  [[ $line == "cmake --install "* ]] && line="$line --prefix $prefix"
  echo "\$ $line"
  (cd "$src" && bash -c "$line") >>"$log" 2>&1 || { fail "from source: $line"; tail -n 20 "$log"; break; }
done <<<"$steps"
grep -q "no manual pages" "$log" && fail "the from-source build made no manual pages: $(grep 'no manual pages' "$log")"
for f in bin/zarvik-cli bin/zarvik-camsim share/man/man1/zarvik-cli.1.gz share/man/man1/zarvik-camsim.1.gz \
         share/bash-completion/completions/zarvik-cli share/bash-completion/completions/zarvik-camsim; do
  [ -f "$prefix/$f" ] || fail "the from-source install lacks $f"
done
if [ -x "$prefix/bin/zarvik-cli" ]; then
  bash "$here/check-docs.sh" "$version" "$prefix/bin/zarvik-cli" "$prefix/bin/zarvik-camsim" "$prefix/share/man/man1" \
    "$prefix/share/bash-completion/completions/zarvik-cli" || fail "check-docs.sh on the from-source install"
fi

# ---- the packages again ----
compared=1
if [ -n "$(git -C "$root" status --porcelain)" ]; then
  compared=0
  echo "SKIPPED: the packages are not compared: $root has changes that are not committed (git status)"
else
  echo "== scripts/release.sh --packages-only in the clone"
  (cd "$src" && bash scripts/release.sh --packages-only) >"$scratch/release.log" 2>&1 ||
    { fail "release.sh in the clean clone"; tail -n 30 "$scratch/release.log"; }
  for f in "$deb" "$zip" "$(dirname "$deb")/SHA256SUMS"; do
    again=$src/dist/$(basename "$f")
    if cmp -s "$f" "$again"; then
      echo "same bytes: $(basename "$f")"
    else
      fail "$(basename "$f") differs between the two builds of $commit ($(sha256sum <"$f" | cut -c1-16) here, $(sha256sum <"$again" 2>/dev/null | cut -c1-16) in the clone)"
    fi
  done
fi

if [ "$failures" -gt 0 ]; then
  echo "clean-clone test: $failures check(s) failed"
  exit 1
fi
if [ "$compared" -eq 1 ]; then
  echo "clean-clone test: the README's from-source steps and the packages as expected"
else
  echo "clean-clone test: the README's from-source steps as expected; the packages NOT compared"
fi
