#!/usr/bin/env bash
# mysql-relay's benchmarks: installs the packages, builds with the default
# preset, runs the tick benchmark (a tick beside its floor) while the test
# servers are up on loopback in a temporary folder, then the Log memo
# benchmark. An argument goes to the tick benchmark: [rounds].
set -euo pipefail
cd "$(dirname "$0")/.."

./scripts/setup.sh
cmake --preset default
cmake --build --preset default --target mysql_relay_tick_bench log_memo_bench
QT_QPA_PLATFORM=offscreen ./scripts/with-test-servers.sh build/default/bench/mysql_relay_tick_bench "$@"
QT_QPA_PLATFORM=offscreen build/default/bench/log_memo_bench
