#!/usr/bin/env bash
# Runs clang-tidy 14 with the committed .clang-tidy over the product (src/)
# and the test kit (testkit/), on the ci preset's compile commands, and
# prints each finding; exits non-zero when there is one. Not part of the
# test command.
#
#   scripts/tidy.sh            # every file
#   scripts/tidy.sh src/core   # the files under one folder
set -euo pipefail
cd "$(dirname "$0")/.."

cmake --preset ci >/dev/null
# The generated sources (moc, uic) must exist for the files that include them.
cmake --build --preset ci >/dev/null
root=$(pwd)
folders=("$@")
[ "${#folders[@]}" -gt 0 ] || folders=(src testkit)
pattern=$(printf '%s|' "${folders[@]}" | sed 's/|$//')
log=$(mktemp)
trap 'rm -f "$log"' EXIT
run-clang-tidy-14 -p build/ci -quiet -j "$(nproc)" "^$root/($pattern)/.*\.cpp$" >"$log" 2>&1 || true
# One line per finding in the project's own files (not in Qt's headers, nor
# in the sources that moc and uic generate), without clang-tidy's colours.
findings=$(sed 's/\x1b\[[0-9;]*m//g' "$log" | grep -E "^$root/(src|testkit)/.*: (warning|error): " |
  sort -u || true)
if [ -n "$findings" ]; then
  echo "$findings"
  echo "clang-tidy: $(echo "$findings" | wc -l) findings" >&2
  exit 1
fi
echo "clang-tidy: no findings"
