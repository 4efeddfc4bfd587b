#!/usr/bin/env bash
# The distance benchmark: installs the packages, builds multi-relay and the
# benchmark with the default preset and runs it. It needs no database server:
# the queue is the embedded database file, the service a stub behind a delay
# proxy on loopback. It prints a table of rates against the physical limit,
# connections and CPU per message.
# Arguments go to the benchmark: [messages per point] [--workers 1,8,32]
# [--distances 0,20,50,100] (default: 200 messages, one worker, every distance).
set -euo pipefail
cd "$(dirname "$0")/.."

./scripts/setup.sh
cmake --preset default
cmake --build --preset default --target distance_bench
build/default/bench/distance_bench "$@"
