#!/usr/bin/env bash
# The programs' version line, their manual pages against their own --help, and the bash, zsh and
# fish completion (zsh and fish where they are installed). Run on the build tree (CTest) and on the
# installed tree of the Debian package (package-test.sh).
#
#   check-docs.sh VERSION ZARVIK_CLI ZARVIK_CAMSIM MAN_DIR BASH_COMPLETION [ZSH_COMPLETION FISH_COMPLETION]
set -uo pipefail
version=$1 cli=$2 camsim=$3 man_dir=$4 completion=$5 zsh_completion=${6:-} fish_completion=${7:-}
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
  # The options that several commands share are listed once, in a section of their own.
  shared=$(sed -n '/^\.SH "\?OPTIONS OF THE COMMANDS"\?/,/^\.SH/p' <<<"$text")
  for sub in $(help_subcommands <<<"$help"); do
    grep -q "^\.SS $sub\$" <<<"$text" || fail "$page: no section for the subcommand $sub"
    subhelp=$("$program" "$sub" --help)
    section=$(sed -n "/^\.SS $sub\$/,/^\.S[SH]/p" <<<"$text")
    for flag in $(help_flags <<<"$subhelp"); do
      [ "$flag" = --help ] && continue  # the program's own options list it
      # The flag is in the subcommand's own section, or named there and listed with the shared ones.
      grep -qF -- "$flag" <<<"$section" || fail "$page: section $sub lacks $flag of $name $sub --help"
      if ! grep -qE -- "^ +(-[a-zA-Z],)?$flag( |$)" <<<"$section"; then
        grep -qE -- "^ +(-[a-zA-Z],)?$flag( |$)" <<<"$shared" || fail "$page: $flag of $sub is listed nowhere"
      fi
    done
  done
  # Each option is listed once: an entry is the line that starts with it.
  dups=$(grep -oE -- '^ +(-[a-zA-Z],)?--[a-z][a-z0-9-]*' <<<"$text" | sed -E 's/^ +(-[a-zA-Z],)?//' | sort | uniq -d)
  [ -z "$dups" ] || fail "$page: options listed more than once: $(echo $dups)"
  # zarvik-cli's examples: each is a command of the program, with options that command has.
  if [ "$name" = zarvik-cli ]; then
    grep -q '^\.SH EXAMPLES' <<<"$text" || fail "$page: no EXAMPLES section"
    while read -r example; do
      words=($example)
      sub="" subhelp=""
      for w in "${words[@]}"; do
        if [ -z "$sub" ] && grep -qx -- "$w" <<<"$(help_subcommands <<<"$help")"; then
          sub=$w
          subhelp=$("$program" "$sub" --help)
        elif [[ $w == -* ]]; then
          grep -qE -- "(^| |,)${w}( |,|$)" <<<"$help"$'\n'"$subhelp" || fail "$page: example \"$example\": no option $w"
        fi
      done
      [ -n "$sub" ] || fail "$page: example \"$example\" names no command"
    done < <(sed -n '/^\.SH EXAMPLES/,/^\.SH/p' <<<"$text" | sed -n 's/^\.B \(.*zarvik-cli .*\)$/\1/p')
  fi
  # Rendered by man without a warning from the formatter.
  if command -v man >/dev/null; then
    warnings=$(MANWIDTH=80 man -l "$page" 2>&1 >/dev/null)
    [ -z "$warnings" ] || fail "$page: man reports: $warnings"
  fi
done

# ---- completion: one table of command lines and what they must offer, for bash, zsh and fish ----
# Each case: the words typed so far (the last is the word being completed) | the words that must be
# offered | the words that must not.
bin_path="$(dirname "$cli"):$(dirname "$camsim"):$PATH"
complete_bash() {
  # shellcheck disable=SC1090
  (
    PATH=$bin_path
    source "$completion"
    COMP_WORDS=("$@")
    COMP_CWORD=$(($# - 1))
    COMPREPLY=()
    _zarvik "$1"
    printf '%s\n' "${COMPREPLY[@]}"
  )
}
# zsh's completion system, stood in for by what the function calls: compadd offers what matches the
# prefix, _describe its list, _files a mark.
complete_zsh() {
  PATH=$bin_path zsh -f -c '
    compadd() { while [[ $1 == -* && $1 != -- ]]; do shift; done; [[ $1 == -- ]] && shift; print -rl -- ${(M)@:#${PREFIX}*}; }
    _describe() { local -a list; list=("${(@P)2}"); compadd -- ${list%%:*}; }
    _files() { print -r -- "<files>"; }
    words=("$@"); CURRENT=$#; PREFIX=${words[-1]}
    source "$ZARVIK_ZSH_COMPLETION"' zsh "$@"
}
complete_fish() {
  local IFS=' '
  # The words joined by blanks: an empty last word leaves the blank that starts a new word.
  PATH=$bin_path fish --no-config -c 'source $argv[1]; complete -C $argv[2]' "$fish_completion" "$*" | cut -f1
}
export ZARVIK_ZSH_COMPLETION=$zsh_completion
shells=(bash)
for shell in zsh fish; do
  file_var=${shell}_completion
  if [ -z "${!file_var}" ]; then
    continue
  elif command -v "$shell" >/dev/null; then
    shells+=("$shell")
  else
    echo "SKIP: $shell completion: $shell is not installed here"
  fi
done
# A pty of our own for the port cases, held for the checks: another program's pty may come and go
# between the completion and the look at /dev/pts.
camout=$(mktemp)
"$camsim" --no-camera --seconds 60 >"$camout" 2>/dev/null &
campid=$!
for _ in $(seq 100); do [ -s "$camout" ] && break; sleep 0.05; done
ptys=$(head -n 1 "$camout")
cases=(
  "zarvik-cli ''|query modify survey monitor ports find demo help|--port"
  "zarvik-cli mo|modify monitor|query"
  "zarvik-cli --json q|query|"
  "zarvik-cli query --|--port --baud --fast --echo|--to --json"
  "zarvik-cli modify --port /dev/null --|--to --verify --next|"
  "zarvik-cli query --baud ''|9600 19200 38400 57600 115200 auto|--port"
  "zarvik-cli query -b ''|9600 19200 38400 57600 115200 auto|--port"
  "zarvik-cli monitor --baud 1|19200 115200|9600"
  "zarvik-cli modify --to ''||--port query"
  "zarvik-cli help ''|query find monitor|--port"
  "zarvik-cli find --|--ports --all --echo|--port"
  "zarvik-camsim --ba|--baud --banner --bad-write-reply|query"
  "zarvik-camsim --baud 2|2400 230400|9600 19200"
)
if [ -n "$ptys" ]; then
  cases+=("zarvik-cli query --port /dev/pts/|$ptys|--baud")
  cases+=("zarvik-cli query /dev/pts/|$ptys|--baud")
  cases+=("zarvik-cli monitor -p /dev/pts/|$ptys|--baud")
fi
for shell in "${shells[@]}"; do
  for c in "${cases[@]}"; do
    IFS='|' read -r line want reject <<<"$c"
    eval "words=($line)"
    got=$("complete_$shell" "${words[@]}")
    for w in $want; do
      grep -qxF -- "$w" <<<"$got" || fail "$shell completion of \"$line\": $w not offered (got: $(echo $got))"
    done
    for w in $reject; do
      grep -qxF -- "$w" <<<"$got" && fail "$shell completion of \"$line\": $w offered (got: $(echo $got))"
    done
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
