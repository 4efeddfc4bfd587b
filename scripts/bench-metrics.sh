#!/usr/bin/env bash
# The load benchmark of --metrics: installs the packages, builds with the
# default preset and runs metrics_load_bench, which starts a MariaDB server of
# its own on loopback. Arguments go to it: [rows per round] [rounds of each kind].
set -euo pipefail
cd "$(dirname "$0")/.."

./scripts/setup.sh
cmake --preset default
cmake --build --preset default --target metrics_load_bench multi-relay
QT_QPA_PLATFORM=offscreen build/default/bench/metrics_load_bench "$@"
