#!/usr/bin/env bash
# multi-relay's scale benchmark: installs the packages, builds the program,
# the floor and the benchmark with the default preset, and runs it while the
# test servers are up on loopback in a temporary folder. It prints a table of
# rates, CPU per message and their ratios, program beside floor.
# Arguments go to the benchmark: the queue lengths (default 1000 10000 100000).
set -euo pipefail
cd "$(dirname "$0")/.."

./scripts/setup.sh
cmake --preset default
cmake --build --preset default --target multi_relay_scale_bench
./scripts/with-test-servers.sh build/default/bench/multi_relay_scale_bench "$@"
