#!/usr/bin/env bash
# multi-relay with shared_queue=1 on a three-node MariaDB Galera cluster, all
# on 127.0.0.1: installs the packages, builds multi-relay and the harness with
# the default preset and runs bench/cluster/GaleraClusterRun.cpp. It prints the
# scale-out figures (msgs/s for 1, 2 and 3 gateways) and the accounting of a
# run in which a node is killed and started again and a gateway is killed;
# exits non-zero when a row was sent twice or rows were left due. Runs as root
# (the nodes run as the mysql account). Every process is the harness's child,
# ended by its PID; the run is bounded in time.
#
#   scripts/bench-galera-cluster.sh [rows per scale-out batch] [seconds under faults] [gateways]
#
# The scale-out goes up to the given number of gateways (3 to 9, default 3),
# gateway i on node i modulo 3.
set -euo pipefail
cd "$(dirname "$0")/.."

batch=${1:-3000}
seconds=${2:-60}
gateways=${3:-3}

./scripts/setup.sh
cmake --preset default
cmake --build --preset default --target multi-relay galera_cluster_run
# The harness bounds each of its phases; this bound stands behind it.
timeout --kill-after=30 1800 build/default/bench/cluster/galera_cluster_run \
  --program build/default/src/programs/multi-relay/multi-relay --batch "$batch" --seconds "$seconds" \
  --gateways "$gateways"
