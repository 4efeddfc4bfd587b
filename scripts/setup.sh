#!/usr/bin/env bash
# Installs every Debian package that building, testing, the test servers and the
# walkthroughs need.
# Safe to run again: packages already present are left as they are.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config clang clang-format libclang-rt-14-dev
  qt6-base-dev libqt6sql6-mysql libqt6sql6-odbc libqt6sql6-sqlite libqt6sql6-psql
  libcurl4-openssl-dev libssl-dev unixodbc unixodbc-dev odbc-mariadb odbc-postgresql libsqliteodbc tdsodbc
  libsqlite3-dev libcpp-httplib-dev libgtest-dev libgmock-dev googletest libbenchmark-dev
  libmariadb-dev
  mariadb-server mariadb-client postgresql
  galera-4 rsync
  xvfb openbox tint2 xdotool imagemagick
  fonts-wqy-zenhei
  sqlite3 python3
  desktop-file-utils
  dpkg-dev lintian
  file
  systemd iproute2 adduser util-linux
  prometheus
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done

if [ ${#missing[@]} -gt 0 ]; then
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  export DEBIAN_FRONTEND=noninteractive
  $sudo apt-get update
  $sudo apt-get install -y --no-install-recommends "${missing[@]}"
fi
