#!/usr/bin/env bash
# Starts and stops the database servers the tests use: MariaDB and PostgreSQL
# on 127.0.0.1, each in a folder of its own under the state folder, on free
# ports. `start` writes the state folder's env file, which the test command
# sources: the ports, the sockets, the test login, and a private ODBC driver
# registry (ODBCSYSINI) so that DSN-less connection strings work and psqlODBC
# writes no communication logs. `stop` ends the servers it started, by PID.
#
#   scripts/test-servers.sh start [state-folder]
#   scripts/test-servers.sh stop  [state-folder]
set -euo pipefail

state=${2:-${RELAY_TEST_STATE:-/tmp/relay-test-servers}}
odbc_lib=/usr/lib/x86_64-linux-gnu/odbc
pg_bin=$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -n 1)
user=relay
password=relay-test

free_port() {
  python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1]); s.close()'
}

write_odbc_registry() {
  mkdir -p "$state/odbc"
  cat > "$state/odbc/odbcinst.ini" <<INI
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
  local dir=$state/mariadb port
  port=$(free_port)
  rm -rf "$dir" && mkdir -p "$dir"
  mariadb-install-db --no-defaults --user=root --datadir="$dir/data" --skip-test-db \
    --skip-name-resolve > "$dir/install.log" 2>&1
  mariadbd --no-defaults --user=root --datadir="$dir/data" --socket="$dir/mysqld.sock" \
    --port="$port" --bind-address=127.0.0.1 --skip-name-resolve \
    --character-set-server=utf8mb4 --collation-server=utf8mb4_general_ci \
    --pid-file="$dir/mysqld.pid" --log-error="$dir/error.log" &
  echo $! > "$dir/server.pid"
  for _ in $(seq 1 300); do
    mariadb-admin -S "$dir/mysqld.sock" -uroot ping > /dev/null 2>&1 && break
    sleep 0.1
  done
  mariadb-admin -S "$dir/mysqld.sock" -uroot ping > /dev/null || {
    cat "$dir/error.log" >&2; echo "MariaDB did not start" >&2; exit 1; }
  mariadb -S "$dir/mysqld.sock" -uroot <<SQL
CREATE USER '$user'@'127.0.0.1' IDENTIFIED BY '$password';
CREATE USER '$user'@'localhost' IDENTIFIED BY '$password';
GRANT ALL PRIVILEGES ON *.* TO '$user'@'127.0.0.1' WITH GRANT OPTION;
GRANT ALL PRIVILEGES ON *.* TO '$user'@'localhost' WITH GRANT OPTION;
SQL
  {
    echo "export RELAY_MARIADB_PORT=$port"
    echo "export RELAY_MARIADB_SOCKET=$dir/mysqld.sock"
  } >> "$state/env"
}

start_postgresql() {
  local dir=$state/postgresql port
  port=$(free_port)
  rm -rf "$dir" && mkdir -p "$dir"
  chmod 755 "$state" "$dir"
  chown postgres "$dir"
  echo "$password" > "$dir/pwfile" && chown postgres "$dir/pwfile"
  runuser -u postgres -- "$pg_bin/initdb" -D "$dir/data" -E UTF8 --locale=C.UTF-8 \
    -U "$user" --pwfile="$dir/pwfile" --auth-host=md5 --auth-local=trust > "$dir/initdb.log" 2>&1
  runuser -u postgres -- "$pg_bin/pg_ctl" -D "$dir/data" -l "$dir/server.log" -w \
    -o "-c listen_addresses=127.0.0.1 -p $port -c unix_socket_directories=$dir" start > /dev/null
  head -n 1 "$dir/data/postmaster.pid" > "$dir/server.pid"
  {
    echo "export RELAY_PGSQL_PORT=$port"
    echo "export RELAY_PGSQL_SOCKET_DIR=$dir"
  } >> "$state/env"
}

# PostgreSQL takes SIGINT as its fast shutdown; SIGTERM would wait for clients.
stop_by_pid() {
  local pidfile=$1 signal=${2:-TERM}
  [ -f "$pidfile" ] || return 0
  local pid
  pid=$(cat "$pidfile")
  if kill -0 "$pid" 2> /dev/null; then
    kill -"$signal" "$pid"
    for _ in $(seq 1 100); do kill -0 "$pid" 2> /dev/null || break; sleep 0.1; done
    kill -0 "$pid" 2> /dev/null && kill -9 "$pid"
  fi
  rm -f "$pidfile"
}

case ${1:-} in
  start)
    "$0" stop "$state" || true
    mkdir -p "$state"
    : > "$state/env"
    write_odbc_registry
    {
      echo "export RELAY_TEST_STATE=$state"
      echo "export RELAY_DB_USER=$user"
      echo "export RELAY_DB_PASSWORD=$password"
      echo "export ODBCSYSINI=$state/odbc"
      echo "export ODBCINI=$state/odbc/odbc.ini"
    } >> "$state/env"
    start_mariadb
    start_postgresql
    echo "test servers started; environment in $state/env"
    ;;
  stop)
    stop_by_pid "$state/mariadb/server.pid"
    stop_by_pid "$state/postgresql/server.pid" INT
    ;;
  *)
    echo "usage: $0 start|stop [state-folder]" >&2
    exit 2
    ;;
esac
