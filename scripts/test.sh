#!/usr/bin/env bash
# The whole test suite on a fresh machine: installs the packages, starts the
# database servers on loopback, builds with the CI preset (warnings are
# errors, formatting checked) and runs every test; the servers are stopped
# by PID on every way out.
#
#   scripts/test.sh            # preset "ci"
#   RELAY_PRESET=asan scripts/test.sh
set -euo pipefail
cd "$(dirname "$0")/.."

preset=${RELAY_PRESET:-ci}
state=$(mktemp -d /tmp/relay-test-servers.XXXXXX)

./scripts/setup.sh

cleanup() { ./scripts/test-servers.sh stop "$state" || true; }
trap cleanup EXIT
./scripts/test-servers.sh start "$state"
# shellcheck disable=SC1091
. "$state/env"

cmake --preset "$preset"
cmake --build --preset "$preset"
if [ "$preset" = ci ]; then
  ./scripts/format.sh --check
fi
ctest --preset "$preset" --no-tests=error
