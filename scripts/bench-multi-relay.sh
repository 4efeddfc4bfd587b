#!/usr/bin/env bash
# multi-relay's benchmark: installs the packages, starts the MariaDB and
# PostgreSQL test servers on loopback in a temporary folder, builds the
# benchmark with the default preset, runs it and stops the servers again.
# Arguments go to the benchmark: [due rows] [idle cycles for memory].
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
cmake --build --preset default --target multi_relay_bench
QT_QPA_PLATFORM=offscreen build/default/bench/multi_relay_bench "$@"
