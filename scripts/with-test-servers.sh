#!/usr/bin/env bash
# Runs a command while the test database servers are up: starts MariaDB and
# PostgreSQL on loopback in a temporary state folder (scripts/test-servers.sh),
# runs the command with the folder's env file sourced, and on every way out
# stops the servers by PID, shows the last lines of their logs when the
# command failed, and removes the folder. Exits with the command's status.
#
#   scripts/with-test-servers.sh COMMAND [ARGUMENT ...]
set -euo pipefail
scripts=$(cd "$(dirname "$0")" && pwd)
state=$(mktemp -d /tmp/relay-test-servers.XXXXXX)

cleanup() {
  local status=$?
  "$scripts/test-servers.sh" stop "$state" || true
  if [ "$status" -ne 0 ]; then
    for log in "$state/mariadb/error.log" "$state/postgresql/server.log"; do
      if [ -s "$log" ]; then
        echo "--- last lines of $log"
        tail -n 20 "$log"
      fi
    done
  fi
  rm -rf "$state"
}
trap cleanup EXIT

"$scripts/test-servers.sh" start "$state"
# shellcheck disable=SC1091
. "$state/env"
"$@"
