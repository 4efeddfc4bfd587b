#!/usr/bin/env bash
# Builds the fuzz targets (preset "fuzz": clang, AddressSanitizer,
# UndefinedBehaviorSanitizer) and runs them, printing one line per target.
#
#   scripts/fuzz.sh [executions]   # fuzz each target for that many executions
#                                  # (default 1000000)
#   scripts/fuzz.sh --regression   # each target over its committed corpus once
#
# The targets are fuzzed one after another, each by RELAY_FUZZ_JOBS processes
# (default: the number of cores) that share its executions and its work
# folder, and each bounded in time by RELAY_FUZZ_SECONDS (default 3600). New
# inputs go to build/fuzz-work/<target>/, never into the committed corpus;
# an input that breaks a property, crashes, leaks or hits undefined behaviour
# is kept in build/fuzz-findings/<target>/ and the run exits non-zero.
set -euo pipefail
cd "$(dirname "$0")/.."

targets=(ini_read ini_write connection_string data_link reply_list ansi_code_page request_url request_head)
bin=build/fuzz/fuzz
mode=fuzz
runs=1000000
case "${1:-}" in
  --regression) mode=regression ;;
  "") ;;
  *[!0-9]* | 0)
    echo "usage: scripts/fuzz.sh [executions] | --regression" >&2
    exit 2
    ;;
  *) runs=$1 ;;
esac

cmake --preset fuzz >/dev/null
cmake --build --preset fuzz

# The targets' scratch files live here (in memory where there is room for
# them), removed on every way out.
scratch_root=${TMPDIR:-/tmp}
[ -d /dev/shm ] && [ -w /dev/shm ] && scratch_root=/dev/shm
scratch=$(mktemp -d "$scratch_root/relay-fuzz.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
export TMPDIR=$scratch
# Leaks and undefined behaviour end a run as a crash does.
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-halt_on_error=1:print_stacktrace=1}

if [ "$mode" = regression ]; then
  passed=0
  failed=0
  for t in "${targets[@]}"; do
    inputs=(fuzz/corpus/"$t"/*)
    if "$bin/fuzz_$t" "${inputs[@]}" >"$scratch/$t.log" 2>&1; then
      echo "fuzz regression $t: ${#inputs[@]} inputs, no finding"
      passed=$((passed + 1))
    else
      echo "fuzz regression $t: FINDING"
      grep -E -A3 'property violated|ERROR:|runtime error' "$scratch/$t.log" | head -n 20 || true
      failed=$((failed + 1))
    fi
  done
  echo "fuzzers: $passed passed, $failed failed"
  [ "$failed" -eq 0 ]
  exit
fi

seconds=${RELAY_FUZZ_SECONDS:-3600}
jobs=${RELAY_FUZZ_JOBS:-$(nproc)}
[ "$jobs" -le "$runs" ] || jobs=$runs
logs=build/fuzz-logs
mkdir -p "$logs"

# Runs one process of a target for its share of the executions.
fuzz_process() {
  local t=$1 n=$2 share=$3 rc=0
  # timeout stops a process that does not stop at its own time limit.
  timeout --kill-after=30 $((seconds + 120)) \
    "$bin/fuzz_$t" -runs="$share" -max_total_time="$seconds" -timeout=20 -rss_limit_mb=2048 \
    -artifact_prefix="build/fuzz-findings/$t/" "build/fuzz-work/$t" "fuzz/corpus/$t" \
    >"$logs/$t.$n.log" 2>&1 || rc=$?
  echo "$rc" >"$logs/$t.$n.rc"
}

status=0
for t in "${targets[@]}"; do
  mkdir -p "build/fuzz-work/$t" "build/fuzz-findings/$t"
  rm -f "$logs/$t".*
  started=$(date +%s)
  for ((n = 0; n < jobs; n++)); do
    fuzz_process "$t" "$n" $((runs / jobs + (n < runs % jobs ? 1 : 0))) &
  done
  wait
  took=$(($(date +%s) - started))

  executed=0
  failed_log=
  for ((n = 0; n < jobs; n++)); do
    done_runs=$(sed -nE 's/^Done ([0-9]+) runs in .*/\1/p' "$logs/$t.$n.log" | tail -n 1)
    executed=$((executed + ${done_runs:-0}))
    [ "$(cat "$logs/$t.$n.rc")" -eq 0 ] || failed_log=$logs/$t.$n.log
  done
  if [ -n "$failed_log" ]; then
    echo "fuzz $t: FINDING, input in build/fuzz-findings/$t/, log $failed_log"
    grep -E -A3 'property violated|ERROR:|runtime error' "$failed_log" | head -n 12 || true
    status=1
  elif [ "$executed" -lt "$runs" ]; then
    echo "fuzz $t: stopped at the time limit after $executed of $runs executions ($took s)"
    status=1
  else
    echo "fuzz $t: $executed executions in $took s ($jobs processes), no finding"
  fi
done
exit "$status"
