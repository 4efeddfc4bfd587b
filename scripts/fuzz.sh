#!/usr/bin/env bash
# Builds the fuzz targets (preset "fuzz": clang, AddressSanitizer,
# UndefinedBehaviorSanitizer) and runs them, printing one line per target.
#
#   scripts/fuzz.sh [executions]   # fuzz each target for that many executions
#                                  # (default 1000000), several at once
#   scripts/fuzz.sh --regression   # each target over its committed corpus once
#
# Fuzzing is bounded in time: RELAY_FUZZ_SECONDS per target (default 3600);
# RELAY_FUZZ_JOBS targets run at once (default: the number of cores). New
# inputs go to build/fuzz-work/<target>/, never into the committed corpus;
# an input that breaks a property, crashes, leaks or hits undefined behaviour
# is kept in build/fuzz-findings/<target>/ and the run exits non-zero.
set -euo pipefail
cd "$(dirname "$0")/.."

targets=(ini_read ini_write connection_string data_link reply_list ansi_code_page request_url)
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
logs=build/fuzz-logs
mkdir -p "$logs"

fuzz_one() {
  local t=$1 work=build/fuzz-work/$1 findings=build/fuzz-findings/$1 rc=0
  mkdir -p "$work" "$findings"
  # timeout stops a target that does not stop at its own time limit.
  timeout --kill-after=30 $((seconds + 120)) \
    "$bin/fuzz_$t" -runs="$runs" -max_total_time="$seconds" -timeout=20 -rss_limit_mb=2048 \
    -artifact_prefix="$findings/" "$work" "fuzz/corpus/$t" >"$logs/$t.log" 2>&1 || rc=$?
  echo "$rc" >"$logs/$t.rc"
}

for t in "${targets[@]}"; do
  while [ "$(jobs -rp | wc -l)" -ge "$jobs" ]; do
    wait -n || true
  done
  fuzz_one "$t" &
done
wait

status=0
for t in "${targets[@]}"; do
  rc=$(cat "$logs/$t.rc")
  done_line=$(grep -E '^Done [0-9]+ runs in [0-9]+ second' "$logs/$t.log" | tail -n 1 || true)
  executed=$(sed -E 's/^Done ([0-9]+) runs.*/\1/' <<<"$done_line")
  took=$(sed -E 's/.* in ([0-9]+) second.*/\1/' <<<"$done_line")
  if [ "$rc" -ne 0 ]; then
    echo "fuzz $t: FINDING (exit $rc), input in build/fuzz-findings/$t/, log $logs/$t.log"
    grep -E -A3 'property violated|ERROR:|runtime error' "$logs/$t.log" | head -n 12 || true
    status=1
  elif [ "${executed:-0}" -lt "$runs" ]; then
    echo "fuzz $t: stopped at the time limit after ${executed:-0} of $runs executions (${took:-?} s)"
    status=1
  else
    echo "fuzz $t: $executed executions in $took s, no finding"
  fi
done
exit "$status"
