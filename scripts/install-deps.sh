#!/usr/bin/env bash
# Installs the Debian packages that building and testing VeltorSvc need.
# Safe to run again: packages already present are left alone.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config ccache
  googletest libgtest-dev
  libmongoc-dev libbson-dev
  libsqlite3-dev sqlite3
  unixodbc-dev odbcinst libsqliteodbc
  postgresql odbc-postgresql
  clang-14 libclang-rt-14-dev
  python3
  openssl
  libfltk1.3-dev libx11-dev xvfb xdotool x11-apps
  clang-format
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done

if ((${#missing[@]})); then
  echo "install-deps: installing ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  sudo_cmd=()
  [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
  "${sudo_cmd[@]}" apt-get update -qq
  "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
