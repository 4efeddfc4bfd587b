#!/usr/bin/env bash
# Fault-injection runs of the gateways: installs the packages, builds the
# programs and the harness with the default preset, and runs each edition's
# real program for the given minutes (default 3) against a MariaDB server of
# the run's own in strict SQL mode that is killed and restarted, frozen
# (SIGSTOP) and thawed, or its table locked, at random and during requests;
# a misbehaving stub SMS service (among its answers some over the 1 MiB cap,
# some too long for the run's short sendvtag column, some trickling past the
# 60 s total limit, runs of "not now" with 503 and 429), down for 30 s at
# least once; and a writer of new rows (among them a NUL inside msg and
# intime dates that are no dates), all on 127.0.0.1. Then the queue drains
# and every row is accounted for (sent twice, lost and taken without a
# request must be 0), the holds of the queue against what the service did,
# and the program's silences and requests against its time-outs. Prints
# each run's figures; exits non-zero
# when a run broke its edition's guarantee or could not be made. Records of
# each run (requests, events, memory, the final table, the findings) stay in
# build/fault-injection/<edition>/. ado-relay, which polls only once its
# button is pressed, runs on a desktop of its run's own (Xvfb) where the run
# presses it; the other editions on the offscreen platform. Runs as root
# (the server runs as root).
#
# The editions run one after the other; with RELAY_FAULT_PARALLEL=1 they run
# side by side (each has its own folder, server port and stub port), each
# run's output going to build/fault-injection/<edition>.log and printed when
# it ends.
#
#   scripts/fault-injection.sh [minutes] [edition ...]
#   RELAY_FAULT_SEED=42 scripts/fault-injection.sh 1 multi-relay
#   RELAY_FAULT_PARALLEL=1 scripts/fault-injection.sh 3
set -euo pipefail
cd "$(dirname "$0")/.."

minutes=${1:-3}
shift || true
editions=("$@")
[ ${#editions[@]} -gt 0 ] || editions=(multi-relay mysql-relay ado-relay ado-relay-auto)

declare -A programs=(
  [multi-relay]=build/default/src/programs/multi-relay/multi-relay
  [mysql-relay]=build/default/src/programs/monitor/mysql-relay
  [ado-relay]=build/default/src/programs/monitor/ado-relay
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
run_edition() {
  local edition=$1
  local args=(--edition "$edition" --program "${programs[$edition]}" --work "$work"
    --minutes "$minutes")
  [ -z "${RELAY_FAULT_SEED:-}" ] || args+=(--seed "$RELAY_FAULT_SEED")
  echo "== $edition, $minutes min under faults"
  timeout --kill-after=30 "$bound" build/default/bench/faults/fault_injection_bench "${args[@]}"
}

status=0
if [ "${RELAY_FAULT_PARALLEL:-0}" = 1 ]; then
  declare -A runs=()
  for edition in "${editions[@]}"; do
    run_edition "$edition" > "$work/$edition.log" 2>&1 &
    runs[$edition]=$!
  done
  for edition in "${editions[@]}"; do
    wait "${runs[$edition]}" || status=1
    cat "$work/$edition.log"
  done
else
  for edition in "${editions[@]}"; do
    run_edition "$edition" || status=1
  done
fi
exit "$status"
