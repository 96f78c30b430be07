#!/usr/bin/env bash
# A private PostgreSQL 15 server for the tests, on a Unix socket only.
#
#   pg-cluster.sh start STATE   makes a cluster in a fresh temporary folder and starts it
#   pg-cluster.sh stop STATE    stops it and removes the temporary folder
#
# STATE (a folder) receives:
#   url        postgresql://corvane@/corvane_test?host=<socket folder>   (role corvane: no
#              superuser, may create databases; scram-sha-256 password)
#   admin-url  the same server as its superuser, for tests that need one (ending sessions)
#   pgpass     libpq password file (0600) for the three roles; the tests set PGPASSFILE to it
# The role corvane_app owns nothing and creates nothing: the programs' role on a database that
# corvane made for it (vitrel-db create --for corvane_app).
#   cluster    the temporary folder of the cluster
# The server refuses to run as root: run as root, it runs as nobody.
set -euo pipefail

action=${1:-}
state=${2:-}
if [ -z "$action" ] || [ -z "$state" ]; then
  echo "usage: $0 start|stop STATE_DIR" >&2
  exit 2
fi

bindir=$(pg_config --bindir 2>/dev/null || true)
for candidate in /usr/lib/postgresql/15/bin "$bindir"; do
  if [ -x "$candidate/initdb" ]; then
    bindir=$candidate
    break
  fi
done
if [ ! -x "$bindir/initdb" ]; then
  echo "PostgreSQL 15 is not installed (initdb missing): run scripts/install-deps.sh" >&2
  exit 1
fi

as_server() {
  if [ "$(id -u)" -eq 0 ]; then
    setpriv --reuid=nobody --regid=nogroup --clear-groups -- "$@"
  else
    "$@"
  fi
}

stop_cluster() {
  [ -f "$state/cluster" ] || return 0
  local dir
  dir=$(cat "$state/cluster")
  if [ -d "$dir/data" ]; then
    as_server "$bindir/pg_ctl" -D "$dir/data" -m immediate -w stop >/dev/null 2>&1 || true
  fi
  case "$dir" in
    /tmp/corvane-pg.*) rm -rf "$dir" ;;
  esac
  rm -f "$state/cluster" "$state/url" "$state/admin-url" "$state/pgpass"
}

case "$action" in
  stop)
    stop_cluster
    exit 0
    ;;
  start)
    ;;
  *)
    echo "unknown action: $action" >&2
    exit 2
    ;;
esac

mkdir -p "$state"
stop_cluster  # a cluster left by an interrupted run
# A short path: the socket's full name must stay under 108 bytes.
dir=$(mktemp -d /tmp/corvane-pg.XXXXXX)
echo "$dir" >"$state/cluster"
chmod 0711 "$dir"
mkdir "$dir/data" "$dir/socket"
random_password() { head -c 24 /dev/urandom | base64 | tr -dc 'A-Za-z0-9' | head -c 24; }
admin_password=$(random_password)
role_password=$(random_password)
app_password=$(random_password)
umask 077
printf '%s\n' "$admin_password" >"$dir/admin.pw"
if [ "$(id -u)" -eq 0 ]; then
  chown -R nobody:nogroup "$dir"
  # Root's test processes reach the socket as root; nobody needs nothing else of ours.
fi
chmod 0755 "$dir/socket"

as_server "$bindir/initdb" -D "$dir/data" -U postgres --auth=scram-sha-256 \
  --pwfile="$dir/admin.pw" -E UTF8 --locale=C.UTF-8 >"$dir/initdb.log" 2>&1 || {
  cat "$dir/initdb.log" >&2
  exit 1
}
rm -f "$dir/admin.pw"
as_server "$bindir/pg_ctl" -D "$dir/data" -l "$dir/server.log" -w -t 60 \
  -o "-c listen_addresses='' -c unix_socket_directories='$dir/socket' -c max_connections=300 -c fsync=${CORVANE_PG_FSYNC:-on}" \
  start >/dev/null || {
  cat "$dir/server.log" >&2
  exit 1
}

printf '%s:5432:*:postgres:%s\n%s:5432:*:corvane:%s\n%s:5432:*:corvane_app:%s\n' \
  "$dir/socket" "$admin_password" "$dir/socket" "$role_password" "$dir/socket" "$app_password" \
  >"$state/pgpass"
chmod 0600 "$state/pgpass"
export PGPASSFILE="$state/pgpass"
# The role's password goes through psql's standard input, never a command line.
"$bindir/psql" -X -q -v ON_ERROR_STOP=1 -h "$dir/socket" -U postgres -d postgres <<SQL
\set pw '$role_password'
CREATE ROLE corvane LOGIN NOSUPERUSER CREATEDB NOCREATEROLE PASSWORD :'pw';
CREATE DATABASE corvane_test OWNER corvane;
\set app_pw '$app_password'
CREATE ROLE corvane_app LOGIN NOSUPERUSER NOCREATEDB NOCREATEROLE PASSWORD :'app_pw';
SQL
echo "postgresql://corvane@/corvane_test?host=$dir/socket" >"$state/url"
echo "postgresql://postgres@/postgres?host=$dir/socket" >"$state/admin-url"
echo "PostgreSQL test server started: $dir"
