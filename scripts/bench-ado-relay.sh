#!/usr/bin/env bash
# ado-relay's tick benchmark: installs the packages, starts the test servers
# on loopback in a temporary folder, builds with the default preset, runs one
# tick with 10 and with 10,000 due rows on the embedded database and on
# SQLite, MariaDB and PostgreSQL through ODBC, beside its floor, and stops the
# servers again. An argument goes to the benchmark: [rounds].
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
cmake --build --preset default --target ado_relay_tick_bench
QT_QPA_PLATFORM=offscreen build/default/bench/ado_relay_tick_bench "$@"
