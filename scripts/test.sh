#!/usr/bin/env bash
# The whole test suite on a fresh machine: installs the packages, starts the
# database servers on loopback, builds with the CI preset (warnings are
# errors, formatting checked) and runs every test, then runs each fuzz target
# over its committed corpus; the servers are stopped by PID on every way out,
# their logs shown when something failed, and their temporary folder removed.
#
#   scripts/test.sh            # preset "ci"
#   RELAY_PRESET=asan scripts/test.sh
set -euo pipefail
cd "$(dirname "$0")/.."

preset=${RELAY_PRESET:-ci}
state=$(mktemp -d /tmp/relay-test-servers.XXXXXX)

cleanup() {
  local status=$?
  ./scripts/test-servers.sh stop "$state" || true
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

./scripts/setup.sh
./scripts/test-servers.sh start "$state"
# shellcheck disable=SC1091
. "$state/env"

cmake --preset "$preset"
cmake --build --preset "$preset"
if [ "$preset" = ci ]; then
  ./scripts/format.sh --check
fi
ctest --preset "$preset" --no-tests=error
./scripts/fuzz.sh --regression
