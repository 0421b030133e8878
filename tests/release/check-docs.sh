#!/usr/bin/env bash
# The programs' version line, their manual pages against their own --help, and the bash completion.
# Run on the build tree (CTest) and on the installed tree of the Debian package (package-test.sh).
#
#   check-docs.sh VERSION ZARVIK_CLI ZARVIK_CAMSIM MAN_DIR COMPLETION_FILE
set -uo pipefail
version=$1 cli=$2 camsim=$3 man_dir=$4 completion=$5
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# ---- --version: the project's version, and the commit when built from a checkout ----
for program in "$cli" "$camsim"; do
  name=$(basename "$program")
  line=$("$program" --version) || fail "$name --version exits $?"
  [[ $line =~ ^$name\ ${version//./\\.}(\ \([0-9a-f]{7,}\))?$ ]] || fail "$name --version printed \"$line\""
done

# ---- manual pages: every subcommand and flag of --help is in the page, and its version ----
# The page as text: roff's escaped minus signs and font changes removed.
page_text() {
  local page=$1
  if [[ $page == *.gz ]]; then gzip -dc "$page"; else cat "$page"; fi | sed -e 's/\\-/-/g' -e 's/\\f[BIRP]//g'
}
help_flags() { grep -oE -- '^ +(-[a-zA-Z],)?--[a-z][a-z0-9-]*' | sed -E 's/^ +(-[a-zA-Z],)?//'; }
help_subcommands() { sed -n '/^Subcommands:/,/^$/s/^  \([a-z][a-z0-9-]*\).*/\1/p'; }

for program in "$cli" "$camsim"; do
  name=$(basename "$program")
  page=""
  for candidate in "$man_dir/$name.1.gz" "$man_dir/$name.1"; do
    [ -f "$candidate" ] && { page=$candidate; break; }
  done
  if [ -z "$page" ]; then
    fail "no manual page $name.1 in $man_dir"
    continue
  fi
  text=$(page_text "$page")
  grep -q "^\.TH \"\?${name^^}\"\? \"\?1\"\?.*$version" <<<"$text" || fail "$page: no .TH line for $name(1) $version"
  help=$("$program" --help)
  for flag in $(help_flags <<<"$help"); do
    grep -qF -- "$flag" <<<"$text" || fail "$page: lacks the flag $flag of $name --help"
  done
  for sub in $(help_subcommands <<<"$help"); do
    grep -q "^\.SS $sub\$" <<<"$text" || fail "$page: no section for the subcommand $sub"
    subhelp=$("$program" "$sub" --help)
    for flag in $(help_flags <<<"$subhelp"); do
      # The flag must be in the subcommand's own section.
      sed -n "/^\.SS $sub\$/,/^\.S[SH]/p" <<<"$text" | grep -qF -- "$flag" ||
        fail "$page: section $sub lacks $flag of $name $sub --help"
    done
  done
  # Rendered by man without a warning from the formatter.
  if command -v man >/dev/null; then
    warnings=$(MANWIDTH=80 man -l "$page" 2>&1 >/dev/null)
    [ -z "$warnings" ] || fail "$page: man reports: $warnings"
  fi
done

# ---- bash completion: a table of command lines and what they must offer ----
# Each case: the words typed so far (the last is the word being completed) | the words that must be
# offered | the words that must not.
complete_words() {
  # shellcheck disable=SC1090
  (
    PATH="$(dirname "$cli"):$(dirname "$camsim"):$PATH"
    source "$completion"
    COMP_WORDS=("$@")
    COMP_CWORD=$(($# - 1))
    COMPREPLY=()
    _zarvik "$1"
    printf '%s\n' "${COMPREPLY[@]}"
  )
}
# A pty of our own for the --port case, held for the checks: another program's pty may come and go
# between the completion and the look at /dev/pts.
camout=$(mktemp)
"$camsim" --no-camera --seconds 60 >"$camout" 2>/dev/null &
campid=$!
for _ in $(seq 100); do [ -s "$camout" ] && break; sleep 0.05; done
ptys=$(head -n 1 "$camout")
cases=(
  "zarvik-cli ''|query modify survey monitor ports --json --help|--port"
  "zarvik-cli mo|modify monitor|query"
  "zarvik-cli --json q|query|"
  "zarvik-cli query --|--port --baud --fast --echo|--to --json"
  "zarvik-cli modify --port /dev/null --|--to --verify --next|"
  "zarvik-cli query --baud ''|9600 19200 38400 57600 115200 auto|--port"
  "zarvik-cli monitor --baud 1|19200 115200|9600"
  "zarvik-cli modify --to ''||--port query"
  "zarvik-camsim --ba|--baud --banner --bad-write-reply|query"
  "zarvik-camsim --baud 2|2400 230400|9600 19200"
)
[ -n "$ptys" ] && cases+=("zarvik-cli query --port /dev/pts/|$ptys|--baud")
for c in "${cases[@]}"; do
  IFS='|' read -r line want reject <<<"$c"
  eval "words=($line)"
  got=$(complete_words "${words[@]}")
  for w in $want; do
    grep -qxF -- "$w" <<<"$got" || fail "completion of \"$line\": $w not offered (got: $(echo $got))"
  done
  for w in $reject; do
    grep -qxF -- "$w" <<<"$got" && fail "completion of \"$line\": $w offered (got: $(echo $got))"
  done
done

kill "$campid" 2>/dev/null || true
wait "$campid" 2>/dev/null || true
rm -f "$camout"

if [ "$failures" -gt 0 ]; then
  echo "$failures check(s) failed"
  exit 1
fi
echo "version, manual pages and completion as expected"
