#!/usr/bin/env bash
# A throwaway PostgreSQL server for the history tests: a cluster in a folder of its own under
# /tmp, listening only on a socket in that folder, trusting local users.
#
#   pg_cluster.sh start INFO    make the cluster and start it; INFO gets the folder and the URL
#   pg_cluster.sh stop INFO     stop the server (the cluster stays)
#   pg_cluster.sh resume INFO   start the stopped server again
#   pg_cluster.sh remove INFO   stop the server and remove the cluster
#
# The server refuses to run as root: under root the cluster belongs to `nobody`.
set -euo pipefail

action=$1
info=$2
bin=$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -1)
if [ -z "$bin" ] || [ ! -x "$bin/pg_ctl" ]; then
  echo "pg_cluster: no PostgreSQL server installed (Debian package postgresql)" >&2
  exit 1
fi

# From the root folder: the build tree may be closed to `nobody`.
as_owner() {
  if [ "$(id -u)" -eq 0 ]; then
    (cd / && runuser -u nobody -- "$@")
  else
    "$@"
  fi
}

folder() {
  sed -n 1p "$info"
}

# pg_ctl waits for the server; its log goes to a file, so that nobody waits on its output.
start_server() {
  local dir=$1
  as_owner "$bin/pg_ctl" -D "$dir/data" -l "$dir/server.log" -w -t 60 \
    -o "-c listen_addresses='' -k $dir -p 5432 -c fsync=off -c full_page_writes=off" start >/dev/null
}

case $action in
  start)
    if [ -f "$info" ] && [ -d "$(folder)" ]; then
      # Left over from a run that was stopped halfway.
      as_owner "$bin/pg_ctl" -D "$(folder)/data" -m immediate stop >/dev/null 2>&1 || true
      rm -rf "$(folder)"
    fi
    dir=$(mktemp -d /tmp/kma-pg.XXXXXX)
    if [ "$(id -u)" -eq 0 ]; then chown nobody: "$dir"; fi
    as_owner "$bin/initdb" -D "$dir/data" -U kma --auth=trust -E UTF8 --locale=C.UTF-8 \
      --no-sync >"$dir/initdb.log" 2>&1 || { cat "$dir/initdb.log" >&2; exit 1; }
    start_server "$dir"
    as_owner "$bin/createdb" -h "$dir" -p 5432 -U kma kma_history
    printf '%s\npostgresql://kma@/kma_history?host=%s&port=5432\n' "$dir" "$dir" >"$info"
    echo "pg_cluster: server in $dir"
    ;;
  stop)
    as_owner "$bin/pg_ctl" -D "$(folder)/data" -m fast -w stop >/dev/null
    ;;
  resume)
    start_server "$(folder)"
    ;;
  remove)
    if [ -f "$info" ]; then
      dir=$(folder)
      as_owner "$bin/pg_ctl" -D "$dir/data" -m immediate -w stop >/dev/null 2>&1 || true
      case $dir in /tmp/kma-pg.*) rm -rf "$dir" ;; esac
      rm -f "$info"
    fi
    ;;
  *)
    echo "usage: pg_cluster.sh start|stop|resume|remove INFO" >&2
    exit 2
    ;;
esac
