#!/usr/bin/env bash
# mysql-relay's benchmarks: installs the packages, starts the test servers on
# loopback in a temporary folder, builds with the default preset, runs the
# tick benchmark (a tick beside its floor) and the Log memo benchmark, and
# stops the servers again. An argument goes to the tick benchmark: [rounds].
set -euo pipefail
cd "$(dirname "$0")/.."

state=$(mktemp -d /tmp/relay-bench-servers.XXXXXX)
./scripts/setup.sh
cleanup() { ./scripts/test-servers.sh stop "$state" || true; }
trap cleanup EXIT
./scripts/test-servers.sh start "$state"
# shellcheck disable=SC1091
. "$state/env"

cmake --preset default
cmake --build --preset default --target mysql_relay_tick_bench log_memo_bench
QT_QPA_PLATFORM=offscreen build/default/bench/mysql_relay_tick_bench "$@"
QT_QPA_PLATFORM=offscreen build/default/bench/log_memo_bench
