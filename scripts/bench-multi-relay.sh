#!/usr/bin/env bash
# multi-relay's benchmark: installs the packages, builds the benchmark with the
# default preset and runs it while the test servers are up on loopback in a
# temporary folder.
# Arguments go to the benchmark: [due rows] [idle cycles for memory].
set -euo pipefail
cd "$(dirname "$0")/.."

./scripts/setup.sh
cmake --preset default
cmake --build --preset default --target multi_relay_bench
QT_QPA_PLATFORM=offscreen ./scripts/with-test-servers.sh build/default/bench/multi_relay_bench "$@"
