#!/usr/bin/env bash
# Fault-injection runs of the gateways: installs the packages, builds the
# programs and the harness with the default preset, and runs each edition's
# real program for the given minutes (default 3) against a MariaDB server of
# the run's own that is killed and restarted at random, a misbehaving stub SMS
# service and a writer of new rows, all on 127.0.0.1; then the queue drains
# and every row is accounted for. Prints each run's figures; exits non-zero
# when a run broke its edition's guarantee or could not be made. Records of
# each run (requests, events, memory, the final table) stay in
# build/fault-injection/<edition>/. Runs as root (the server runs as root).
#
#   scripts/fault-injection.sh [minutes] [edition ...]
#   RELAY_FAULT_SEED=42 scripts/fault-injection.sh 1 multi-relay
set -euo pipefail
cd "$(dirname "$0")/.."

minutes=${1:-3}
shift || true
editions=("$@")
[ ${#editions[@]} -gt 0 ] || editions=(multi-relay mysql-relay ado-relay-auto)

declare -A programs=(
  [multi-relay]=build/default/src/programs/multi-relay/multi-relay
  [mysql-relay]=build/default/src/programs/monitor/mysql-relay
  [ado-relay-auto]=build/default/src/programs/monitor/ado-relay-auto
)
targets=(fault_injection_bench)
for edition in "${editions[@]}"; do
  [ -n "${programs[$edition]:-}" ] || {
    echo "fault-injection: unknown edition $edition" >&2
    exit 2
  }
  targets+=("$(basename "${programs[$edition]}")")
done

./scripts/setup.sh
cmake --preset default
cmake --build --preset default --target "${targets[@]}"

work=build/fault-injection
mkdir -p "$work"
# The harness bounds its own phases and ends itself after minutes + 25 min;
# this bound stands behind it.
bound=$(awk -v m="$minutes" 'BEGIN { printf "%d", m * 60 + 1600 }')
status=0
for edition in "${editions[@]}"; do
  args=(--edition "$edition" --program "${programs[$edition]}" --work "$work" --minutes "$minutes")
  [ -z "${RELAY_FAULT_SEED:-}" ] || args+=(--seed "$RELAY_FAULT_SEED")
  echo "== $edition, $minutes min under faults"
  timeout --kill-after=30 "$bound" build/default/bench/faults/fault_injection_bench "${args[@]}" ||
    status=1
done
exit "$status"
