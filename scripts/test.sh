#!/usr/bin/env bash
# The whole test suite on a fresh machine: installs the packages, builds with
# the CI preset (warnings are errors, formatting checked), runs every test
# while the database servers are up on loopback (scripts/with-test-servers.sh:
# stopped by PID on every way out, their logs shown when something failed),
# then runs each fuzz target over its committed corpus.
#
#   scripts/test.sh            # preset "ci"
#   RELAY_PRESET=asan scripts/test.sh
set -euo pipefail
cd "$(dirname "$0")/.."

preset=${RELAY_PRESET:-ci}

./scripts/setup.sh
cmake --preset "$preset"
cmake --build --preset "$preset"
if [ "$preset" = ci ]; then
  ./scripts/format.sh --check
fi
./scripts/with-test-servers.sh ctest --preset "$preset" --no-tests=error
./scripts/fuzz.sh --regression
