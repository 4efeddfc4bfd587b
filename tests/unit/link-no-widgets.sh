#!/usr/bin/env bash
# Fails when one of the given programs links Qt Widgets, as ldd resolves its
# libraries; names each one that does.
set -euo pipefail
[ "$#" -gt 0 ] || { echo "link-no-widgets: no programs given" >&2; exit 2; }
status=0
for program in "$@"; do
  if ldd "$program" | grep -q 'libQt6Widgets'; then
    echo "$(basename "$program") links Qt Widgets"
    status=1
  fi
done
[ "$status" -ne 0 ] || echo "$# unit test programs, none links Qt Widgets"
exit "$status"
