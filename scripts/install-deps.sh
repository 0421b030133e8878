#!/usr/bin/env bash
# Installs the Debian packages a job needs, when one is missing. Idempotent and quiet when everything
# is present.
#   install-deps.sh [full]   everything: the builds of every preset, the tests, Wine, the packages
#   install-deps.sh source   the build from source of the README: the programs and their manual pages
#   install-deps.sh demo     the native toolchain and the command line's libraries (scripts/demo.sh)
#   install-deps.sh --list SET   prints the packages of a set, one a line, and installs nothing
set -euo pipefail
list_only=0
if [ "${1:-}" = --list ]; then
  list_only=1
  shift
fi
set_name=${1:-full}

# The demo: zarvik-cli and zarvik-camsim, built natively without the tests.
demo_packages=(
  ca-certificates git cmake ninja-build g++ make pkg-config
  libcli11-dev nlohmann-json3-dev libserialport-dev
)
# A build from source installs the manual pages too, made from the programs' --help.
source_packages=(
  "${demo_packages[@]}"
  help2man
)
# The rest of the tests, the Windows build and the release packages.
full_packages=(
  "${source_packages[@]}"
  googletest libgtest-dev libgmock-dev python3
  g++-mingw-w64-x86-64-posix
  wine wine64
  xvfb xauth x11-utils imagemagick
  fonts-wqy-zenhei locales socat
  man-db dpkg-dev file unzip lintian
  zsh fish
  tio
)
case $set_name in
  demo) packages=("${demo_packages[@]}") ;;
  source) packages=("${source_packages[@]}") ;;
  full) packages=("${full_packages[@]}") ;;
  *) echo "usage: install-deps.sh [--list] [demo|source|full]" >&2; exit 2 ;;
esac
if [ "$list_only" -eq 1 ]; then
  printf '%s\n' "${packages[@]}"
  exit 0
fi

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -gt 0 ]; then
  echo "install-deps: installing ${missing[*]}" >&2
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  export DEBIAN_FRONTEND=noninteractive
  $sudo apt-get update -q >/dev/null
  $sudo apt-get install -y -q --no-install-recommends "${missing[@]}" >/dev/null
fi

# The dialog's main path is also exercised under a Chinese locale.
if [ "$set_name" = full ] && ! locale -a 2>/dev/null | grep -qi '^zh_CN\.utf8$'; then
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  if ! grep -q '^zh_CN.UTF-8 UTF-8' /etc/locale.gen 2>/dev/null; then
    echo 'zh_CN.UTF-8 UTF-8' | $sudo tee -a /etc/locale.gen >/dev/null
  fi
  $sudo locale-gen >/dev/null 2>&1 || true
fi
