#!/usr/bin/env bash
# Installs every Debian package that the build, the demo and the tests need, when one is missing.
# Idempotent and quiet when everything is present.
set -euo pipefail

packages=(
  ca-certificates git cmake ninja-build g++ make pkg-config
  googletest
  g++-mingw-w64-x86-64-posix
  wine wine64
  xvfb xauth x11-utils imagemagick
  fonts-wqy-zenhei locales socat
  libcli11-dev nlohmann-json3-dev libserialport-dev
)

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
if ! locale -a 2>/dev/null | grep -qi '^zh_CN\.utf8$'; then
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  if ! grep -q '^zh_CN.UTF-8 UTF-8' /etc/locale.gen 2>/dev/null; then
    echo 'zh_CN.UTF-8 UTF-8' | $sudo tee -a /etc/locale.gen >/dev/null
  fi
  $sudo locale-gen >/dev/null 2>&1 || true
fi
