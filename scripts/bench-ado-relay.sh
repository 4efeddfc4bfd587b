#!/usr/bin/env bash
# ado-relay's tick benchmark: installs the packages, builds with the default
# preset and, while the test servers are up on loopback in a temporary folder,
# runs one tick with 10 and with 10,000 due rows on the embedded database and
# on SQLite, MariaDB and PostgreSQL through ODBC, beside its floor. An
# argument goes to the benchmark: [rounds].
set -euo pipefail
cd "$(dirname "$0")/.."

./scripts/setup.sh
cmake --preset default
cmake --build --preset default --target ado_relay_tick_bench
QT_QPA_PLATFORM=offscreen ./scripts/with-test-servers.sh build/default/bench/ado_relay_tick_bench "$@"
