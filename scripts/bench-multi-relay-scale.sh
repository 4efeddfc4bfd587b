#!/usr/bin/env bash
# multi-relay's scale benchmark: installs the packages, builds the program,
# the project's floor and the benchmark with the default preset, and runs it
# while the test servers are up on loopback in a temporary folder. It prints
# a table of rates, CPU per message and their ratios, program beside floor.
#
# RELAY_INDEPENDENT_FLOOR names the folder of the independent floor (a C
# program apart from the product, with its build.sh): it is built into a
# scratch folder, removed again on the way out, and run beside the others.
# RELAY_SCALE_ROUNDS (default 1) sets how many turns of the three there are.
# Arguments go to the benchmark: the queue lengths (default 1000 10000
# 100000) and the backends (embedded, mariadb, postgresql; default all).
set -euo pipefail
cd "$(dirname "$0")/.."

./scripts/setup.sh
cmake --preset default
cmake --build --preset default --target multi_relay_scale_bench
options=(--rounds "${RELAY_SCALE_ROUNDS:-1}")
if [ -n "${RELAY_INDEPENDENT_FLOOR:-}" ]; then
  scratch=$(mktemp -d /tmp/independent-floor.XXXXXX)
  trap 'rm -rf "$scratch"' EXIT
  sh "$RELAY_INDEPENDENT_FLOOR/build.sh" "$scratch" > /dev/null
  options+=(--independent-floor "$scratch/floor")
fi
./scripts/with-test-servers.sh build/default/bench/multi_relay_scale_bench "${options[@]}" "$@"
