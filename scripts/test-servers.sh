#!/usr/bin/env bash
# Starts and stops the database servers the tests use: MariaDB and PostgreSQL
# on 127.0.0.1, each in a folder of its own under the state folder, on free
# ports. `start` waits until both answer and then writes the state folder's
# env file, which the test command sources: the ports, the sockets, the test
# login, and a private ODBC driver registry (ODBCSYSINI) so that DSN-less
# connection strings work and psqlODBC writes no communication logs. A start
# that fails stops what it started and prints the server's log. `stop` ends
# the servers it started, by PID. Runs as root (the servers are started as
# root or through runuser); no systemd is needed.
#
#   scripts/test-servers.sh start [state-folder]
#   scripts/test-servers.sh stop  [state-folder]
set -euo pipefail

state=${2:-${RELAY_TEST_STATE:-/tmp/relay-test-servers}}
odbc_lib=/usr/lib/x86_64-linux-gnu/odbc
pg_bin=$(ls -d /usr/lib/postgresql/*/bin 2> /dev/null | sort -V | tail -n 1 || true)
user=relay
password=relay-test
env_lines=()

fail() {
  echo "test-servers: $*" >&2
  exit 1
}

# A port on 127.0.0.1 that nothing listens on, below the range the kernel
# hands out to outgoing connections. A server that still finds it taken is
# started again on another one.
free_port() {
  local port
  for _ in $(seq 1 100); do
    port=$((20000 + RANDOM % 12000))
    if ! (exec 3<> "/dev/tcp/127.0.0.1/$port") 2> /dev/null; then
      echo "$port"
      return 0
    fi
  done
  fail "no free port on 127.0.0.1"
}

# Waits up to $2 tenths of a second for the command after it to succeed while
# the process $1 lives.
wait_until() {
  local pid=$1 tenths=$2
  shift 2
  for _ in $(seq 1 "$tenths"); do
    "$@" > /dev/null 2>&1 && return 0
    kill -0 "$pid" 2> /dev/null || return 1
    sleep 0.1
  done
  return 1
}

check_prerequisites() {
  [ "$(id -u)" -eq 0 ] || fail "must run as root (the servers run as root and as postgres)"
  local missing=()
  for tool in mariadb-install-db mariadbd mariadb-admin mariadb runuser; do
    command -v "$tool" > /dev/null || missing+=("$tool")
  done
  [ -n "$pg_bin" ] && [ -x "$pg_bin/initdb" ] || missing+=("PostgreSQL server (initdb)")
  for driver in libmaodbc.so psqlodbcw.so psqlodbca.so libsqlite3odbc.so libtdsodbc.so; do
    [ -e "$odbc_lib/$driver" ] || missing+=("ODBC driver $odbc_lib/$driver")
  done
  [ ${#missing[@]} -eq 0 ] || fail "missing: ${missing[*]} (run scripts/setup.sh)"
}

write_odbc_registry() {
  mkdir -p "$state/odbc"
  cat > "$state/odbc/odbcinst.ini" << INI
[MariaDB Unicode]
Driver=$odbc_lib/libmaodbc.so
Threading=0

[PostgreSQL Unicode]
Driver=$odbc_lib/psqlodbcw.so
Debug=0
CommLog=0

[PostgreSQL ANSI]
Driver=$odbc_lib/psqlodbca.so
Debug=0
CommLog=0

[SQLite3]
Driver=$odbc_lib/libsqlite3odbc.so

[FreeTDS]
Driver=$odbc_lib/libtdsodbc.so
INI
  : > "$state/odbc/odbc.ini"
}

start_mariadb() {
  local dir=$state/mariadb port pid
  rm -rf "$dir" && mkdir -p "$dir"
  mariadb-install-db --no-defaults --user=root --datadir="$dir/data" --skip-test-db \
    --skip-name-resolve > "$dir/install.log" 2>&1 || {
    cat "$dir/install.log" >&2
    fail "mariadb-install-db failed"
  }
  for _ in 1 2 3 4 5; do
    port=$(free_port)
    : > "$dir/error.log"
    mariadbd --no-defaults --user=root --datadir="$dir/data" --socket="$dir/mysqld.sock" \
      --port="$port" --bind-address=127.0.0.1 --skip-name-resolve \
      --character-set-server=utf8mb4 --collation-server=utf8mb4_general_ci \
      --innodb-flush-log-at-trx-commit=0 --max-connections=500 \
      --pid-file="$dir/mysqld.pid" --log-error="$dir/error.log" \
      < /dev/null > "$dir/stdout.log" 2>&1 &
    pid=$!
    echo "$pid" > "$dir/server.pid"
    if wait_until "$pid" 600 mariadb-admin -S "$dir/mysqld.sock" -uroot ping; then
      break
    fi
    stop_by_pid "$dir/server.pid"
    if ! grep -q "Address already in use" "$dir/error.log" 2> /dev/null; then
      tail -n 30 "$dir/error.log" >&2 || true
      fail "MariaDB did not start"
    fi
    port=
  done
  [ -n "$port" ] || fail "MariaDB found no free port"
  mariadb -S "$dir/mysqld.sock" -uroot << SQL
CREATE USER '$user'@'127.0.0.1' IDENTIFIED BY '$password';
CREATE USER '$user'@'localhost' IDENTIFIED BY '$password';
GRANT ALL PRIVILEGES ON *.* TO '$user'@'127.0.0.1' WITH GRANT OPTION;
GRANT ALL PRIVILEGES ON *.* TO '$user'@'localhost' WITH GRANT OPTION;
SQL
  env_lines+=("export RELAY_MARIADB_PORT=$port" "export RELAY_MARIADB_SOCKET=$dir/mysqld.sock")
}

start_postgresql() {
  local dir=$state/postgresql port options
  rm -rf "$dir" && mkdir -p "$dir"
  chmod 755 "$state" "$dir"
  chown postgres "$dir"
  runuser -u postgres -- test -w "$dir" ||
    fail "the postgres user cannot reach $dir: every folder above it must be traversable"
  echo "$password" > "$dir/pwfile" && chown postgres "$dir/pwfile"
  runuser -u postgres -- "$pg_bin/initdb" -D "$dir/data" -E UTF8 --locale=C.UTF-8 \
    -U "$user" --pwfile="$dir/pwfile" --auth-host=md5 --auth-local=trust \
    > "$dir/initdb.log" 2>&1 || {
    cat "$dir/initdb.log" >&2
    fail "initdb failed"
  }
  for _ in 1 2 3 4 5; do
    port=$(free_port)
    rm -f "$dir/server.log"
    # Durability is of no use to a test server; without it CREATE DATABASE,
    # which every test does, is much quicker.
    options="-c listen_addresses=127.0.0.1 -p $port -c unix_socket_directories=$dir"
    options+=" -c fsync=off -c synchronous_commit=off -c full_page_writes=off"
    if runuser -u postgres -- "$pg_bin/pg_ctl" -D "$dir/data" -l "$dir/server.log" -w -t 60 \
      -o "$options" start < /dev/null > /dev/null 2>&1; then
      head -n 1 "$dir/data/postmaster.pid" > "$dir/server.pid"
      break
    fi
    if ! grep -q "Address already in use" "$dir/server.log" 2> /dev/null; then
      tail -n 30 "$dir/server.log" >&2 || true
      fail "PostgreSQL did not start"
    fi
    port=
  done
  [ -n "$port" ] || fail "PostgreSQL found no free port"
  env_lines+=("export RELAY_PGSQL_PORT=$port" "export RELAY_PGSQL_SOCKET_DIR=$dir")
}

# PostgreSQL takes SIGINT as its fast shutdown; SIGTERM would wait for clients.
stop_by_pid() {
  local pidfile=$1 signal=${2:-TERM}
  [ -f "$pidfile" ] || return 0
  local pid
  pid=$(cat "$pidfile")
  if [ -n "$pid" ] && kill -0 "$pid" 2> /dev/null; then
    kill -"$signal" "$pid" 2> /dev/null || true
    for _ in $(seq 1 300); do
      kill -0 "$pid" 2> /dev/null || break
      sleep 0.1
    done
    kill -0 "$pid" 2> /dev/null && kill -9 "$pid" 2> /dev/null
  fi
  rm -f "$pidfile"
}

stop_all() {
  stop_by_pid "$state/mariadb/server.pid"
  stop_by_pid "$state/postgresql/server.pid" INT
}

case ${1:-} in
  start)
    check_prerequisites
    stop_all
    mkdir -p "$state"
    rm -f "$state/env"
    started=0
    trap '[ "$started" = 1 ] || stop_all' EXIT
    write_odbc_registry
    start_mariadb
    start_postgresql
    {
      echo "export RELAY_TEST_STATE=$state"
      echo "export RELAY_DB_USER=$user"
      echo "export RELAY_DB_PASSWORD=$password"
      echo "export ODBCSYSINI=$state/odbc"
      echo "export ODBCINI=$state/odbc/odbc.ini"
      printf '%s\n' "${env_lines[@]}"
    } > "$state/env.tmp"
    mv "$state/env.tmp" "$state/env"
    started=1
    echo "test servers started; environment in $state/env"
    ;;
  stop)
    stop_all
    ;;
  *)
    echo "usage: $0 start|stop [state-folder]" >&2
    exit 2
    ;;
esac
