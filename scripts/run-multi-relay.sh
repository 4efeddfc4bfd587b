#!/usr/bin/env bash
# Brings up multi-relay on its default settings: installs the packages it
# needs, builds with the default preset, creates the embedded database db.mdb
# (the file that stands in for the Access database of the default connection
# string) beside the executable from schema/sqlite.sql when it does not exist
# yet, readable and writable by its owner and group alone, and runs the
# program. Without a display the program runs on the offscreen platform by
# itself, its log lines on standard output (Ctrl+C ends it).
#
#   scripts/run-multi-relay.sh
#   SMS_SERVICE_HOST=sms.example.com scripts/run-multi-relay.sh   # compiled-in service host
set -euo pipefail
cd "$(dirname "$0")/.."

./scripts/setup.sh

# The host is set on every run, and without one the default comes back: a
# host given on an earlier run does not stay in the build folder's cache.
if [ -n "${SMS_SERVICE_HOST:-}" ]; then
  host=("-DSMS_SERVICE_HOST=$SMS_SERVICE_HOST")
else
  host=(-USMS_SERVICE_HOST)
fi
cmake --preset default "${host[@]}"
cmake --build --preset default --target multi-relay

folder=build/default/src/programs/multi-relay
if [ ! -e "$folder/db.mdb" ]; then
  # Its rows hold the accounts' passwords: closed to other accounts. sqlite3
  # would print the journal mode that the DDL sets.
  (umask 007 && sqlite3 "$folder/db.mdb" < schema/sqlite.sql > /dev/null)
  echo "created $folder/db.mdb with the queue table sendlist"
fi

exec "$folder/multi-relay"
