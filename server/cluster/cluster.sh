#!/usr/bin/env bash
# A whole Ludo cluster on this machine, on loopback: PostgreSQL and Redis in one folder, game
# servers and match servers (ludo_server --only game / --only match over the PostgreSQL store),
# and HAProxy in front of them with one address for each kind.
#
#   cluster.sh run [--state DIR] [options]   starts it, prints the two front addresses, and
#                                            stops everything on Ctrl-C or SIGTERM
#   cluster.sh start DIR [options]           starts it in the background, its state in DIR
#   cluster.sh stop DIR                      stops what `start DIR` started and removes DIR
#
# Options:
#   --server PATH          the ludo_server program (default $LUDO_SERVER_BINARY, else
#                          build/release/server/ludo_server)
#   --game-servers N       game-server processes (default 2)
#   --match-servers N      match-server processes (default 3)
#   --rate-limit N         HAProxy: requests a second per client address over 10 s (default 100;
#                          0 turns the request limits off)
#   --burst N              HAProxy: requests per client address in any one second (default 200)
#   --max-connections N    HAProxy: open game-server connections per client address (default 32;
#                          0: off)
#   --haproxy-threads N    HAProxy's threads (default 2)
#   --time-scale X, --countdown S, --no-computers   passed to every match server
#   --social-provider URL  passed to every game server
#   --match-cores C,C,...  pins match server i to the i-th core of the list (taskset)
#   --redis-cores LIST, --haproxy-cores LIST, --other-cores LIST   pin Redis, HAProxy, and
#                          PostgreSQL with the game servers to those cores (taskset's lists)
#
# The state folder holds every process's log (NAME.log), their ids (pids), the addresses (env,
# a file of shell assignments), and the Redis address with its password (redis.url, mode 600).
# Every process is started here and stopped by its recorded id only.
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
root="$(cd "$here/../.." && pwd)"

die() {
  echo "cluster: $*" >&2
  exit 1
}
say() { echo "cluster: $*" >&2; }

usage() {
  sed -n '2,29p' "${BASH_SOURCE[0]}" | sed 's/^# \{0,1\}//' >&2
  exit 2
}

# ------------------------------------------------------------------------------------------
# Options

command="${1:-}"
[ $# -gt 0 ] && shift
state=""
case "$command" in
  run) ;;
  start | stop)
    [ $# -gt 0 ] || usage
    state="$1"
    shift
    ;;
  *) usage ;;
esac

server="${LUDO_SERVER_BINARY:-$root/build/release/server/ludo_server}"
game_count=2
match_count=3
rate=100
burst=200
max_connections=32
haproxy_threads=2
match_args=()
game_args=()
match_cores=()
redis_cores=""
haproxy_cores=""
other_cores=""
need() { [ "$1" -ge 2 ] || die "$2 wants a value"; }
while [ $# -gt 0 ]; do
  option="$1"
  case "$option" in
    --state) need $# "$option" && state="$2" && shift ;;
    --server) need $# "$option" && server="$2" && shift ;;
    --game-servers) need $# "$option" && game_count="$2" && shift ;;
    --match-servers) need $# "$option" && match_count="$2" && shift ;;
    --rate-limit) need $# "$option" && rate="$2" && shift ;;
    --burst) need $# "$option" && burst="$2" && shift ;;
    --max-connections) need $# "$option" && max_connections="$2" && shift ;;
    --haproxy-threads) need $# "$option" && haproxy_threads="$2" && shift ;;
    --time-scale | --countdown) need $# "$option" && match_args+=("$option" "$2") && shift ;;
    --no-computers) match_args+=("$option") ;;
    --social-provider) need $# "$option" && game_args+=("$option" "$2") && shift ;;
    --match-cores) need $# "$option" && IFS=, read -r -a match_cores <<<"$2" && shift ;;
    --redis-cores) need $# "$option" && redis_cores="$2" && shift ;;
    --haproxy-cores) need $# "$option" && haproxy_cores="$2" && shift ;;
    --other-cores) need $# "$option" && other_cores="$2" && shift ;;
    -h | --help) usage ;;
    *) die "unknown option $option (see --help)" ;;
  esac
  shift
done
for number in "$game_count" "$match_count" "$rate" "$burst" "$max_connections" "$haproxy_threads"; do
  [[ "$number" =~ ^[0-9]+$ ]] || die "'$number' is no number"
done
[ "$game_count" -ge 1 ] && [ "$match_count" -ge 1 ] || die "a cluster needs at least one server of each kind"
[ "$haproxy_threads" -ge 1 ] || die "--haproxy-threads wants at least 1"
for cores in "${match_cores[@]}" "$redis_cores" "$haproxy_cores" "$other_cores"; do
  [[ "$cores" =~ ^[0-9,-]*$ ]] || die "'$cores' is no list of cores"
done
[ ${#match_cores[@]} -eq 0 ] || [ ${#match_cores[@]} -ge "$match_count" ] ||
  die "--match-cores names fewer cores than --match-servers"
command -v taskset >/dev/null || [ -z "${match_cores[*]}$redis_cores$haproxy_cores$other_cores" ] ||
  die "missing: taskset (util-linux)"

# Sets `pin` to the words that run a program on the cores `list` (none when the list is empty).
# taskset replaces itself with the program, so the id recorded is the program's.
pin_to() {
  pin=()
  [ -z "$1" ] || pin=(taskset -c "$1")
}

# ------------------------------------------------------------------------------------------
# Stopping: by recorded id only, newest first (HAProxy, then the servers, then Redis), then
# PostgreSQL through pg_ctl.

pg_bin() {
  local found=""
  for dir in /usr/lib/postgresql/*/bin; do
    [ -x "$dir/initdb" ] && found="$dir"
  done
  echo "$found"
}

# Runs a PostgreSQL program as the user that owns the data: PostgreSQL refuses to run as root.
as_pg_user() {
  if [ "$(id -u)" -eq 0 ]; then
    runuser -u "$pg_user" -- "$@"
  else
    "$@"
  fi
}

# True when process `pid` is still one of the programs a cluster runs: a recorded id that ended
# long ago may have been given to another program since.
ours() {
  local comm="" stat=""
  comm="$(cat "/proc/$1/comm" 2>/dev/null)" || return 1
  # An ended process that nobody reaped yet has nothing left to stop.
  stat="$(cat "/proc/$1/stat" 2>/dev/null)" || return 1
  [[ "${stat##*) }" != Z* ]] || return 1
  case "$comm" in
    redis-server | haproxy | ludo_server | "$(basename "$server" | cut -c1-15)") return 0 ;;
  esac
  return 1
}

stop_all() {
  local dir="$1"
  [ -f "$dir/.ludo-cluster" ] || die "$dir is no cluster state folder"
  if [ -f "$dir/pids" ]; then
    local pids=()
    mapfile -t lines < <(tac "$dir/pids")
    for line in "${lines[@]}"; do
      local pid="${line##* }"
      ours "$pid" && kill -TERM "$pid" 2>/dev/null && pids+=("$pid") || true
    done
    # A server answers what is under way and exits; anything still there after 10 s is killed.
    for _ in $(seq 100); do
      local left=()
      for pid in "${pids[@]}"; do
        ours "$pid" && left+=("$pid")
      done
      pids=("${left[@]}")
      [ ${#pids[@]} -eq 0 ] && break
      sleep 0.1
    done
    for pid in "${pids[@]}"; do
      ours "$pid" && kill -KILL "$pid" 2>/dev/null || true
    done
  fi
  if [ -f "$dir/postgres/data/postmaster.pid" ]; then
    pg_user="$(stat -c %U "$dir/postgres")"
    as_pg_user "$(pg_bin)/pg_ctl" -D "$dir/postgres/data" -m fast -w stop >/dev/null 2>&1 || true
  fi
  rm -rf "$dir"
}

if [ "$command" = stop ]; then
  stop_all "$state"
  say "stopped"
  exit 0
fi

# ------------------------------------------------------------------------------------------
# Starting

missing=()
command -v redis-server >/dev/null || missing+=(redis-server)
command -v redis-cli >/dev/null || missing+=("redis-cli (redis-tools)")
command -v haproxy >/dev/null || [ -x /usr/sbin/haproxy ] || missing+=(haproxy)
[ -n "$(pg_bin)" ] || missing+=("PostgreSQL (initdb)")
command -v python3 >/dev/null || missing+=(python3)
[ ${#missing[@]} -eq 0 ] || die "missing: ${missing[*]} (./ludo setup installs them)"
[ -x "$server" ] || die "no server program at $server (build it: ./ludo server --help, or --server PATH)"
haproxy_bin="$(command -v haproxy || echo /usr/sbin/haproxy)"

if [ -z "$state" ]; then
  state="$(mktemp -d "${TMPDIR:-/tmp}/ludo-cluster-XXXXXX")"
else
  mkdir -p "$state"
  [ -z "$(ls -A "$state")" ] || die "$state is not empty"
fi
state="$(cd "$state" && pwd)"
# Others may pass through (PostgreSQL runs as its own user); what is secret is mode 600.
chmod 711 "$state"
touch "$state/.ludo-cluster" "$state/pids"

started=false
on_exit() {
  # A start that failed half-way leaves nothing running.
  if [ "$started" != true ]; then
    say "start failed; the logs were in $state (kept in ${state}.failed)"
    cp -r "$state" "${state}.failed" 2>/dev/null || true
    stop_all "$state" || true
  fi
}
trap on_exit EXIT

record() { echo "$1 $2" >>"$state/pids"; }

free_port() {
  python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}

random_hex() { python3 -c 'import secrets; print(secrets.token_hex(16))'; }

# Waits until `check` succeeds, for up to 60 s, giving up early when process `pid` ended.
wait_for() {
  local what="$1" pid="$2"
  shift 2
  for _ in $(seq 600); do
    "$@" && return 0
    if [ -n "$pid" ] && ! kill -0 "$pid" 2>/dev/null; then
      return 1
    fi
    sleep 0.1
  done
  say "$what did not come up in 60 s"
  return 1
}

# An HTTP GET on loopback with bash alone: true when the status is `want`.
http_status_is() {
  local port="$1" path="$2" want="$3" line=""
  { exec 9<>"/dev/tcp/127.0.0.1/$port"; } 2>/dev/null || return 1
  printf 'GET %s HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n' "$path" >&9
  IFS= read -r -t 5 line <&9 || true
  exec 9<&- 9>&-
  [[ "$line" == "HTTP/1."?" $want"* ]]
}

# PostgreSQL ---------------------------------------------------------------------------------
pg_user="$(id -un)"
if [ "$(id -u)" -eq 0 ]; then
  if id postgres >/dev/null 2>&1; then pg_user=postgres; else pg_user=nobody; fi
fi
mkdir -p "$state/postgres"
chown "$pg_user" "$state/postgres"
chmod 700 "$state/postgres"
pg_password="$(random_hex)"
(umask 077 && echo "$pg_password" >"$state/postgres/password")
chown "$pg_user" "$state/postgres/password"
bin="$(pg_bin)"
as_pg_user "$bin/initdb" -D "$state/postgres/data" -U ludo --pwfile="$state/postgres/password" \
  -A scram-sha-256 -E UTF8 --locale=C -N >"$state/postgres.log" 2>&1 ||
  die "initdb failed: $(cat "$state/postgres.log")"
rm -f "$state/postgres/password"
pg_started=false
pin_to "$other_cores"
for _ in 1 2 3 4 5; do
  pg_port="$(free_port)"
  cat >>"$state/postgres/data/postgresql.conf" <<EOF
listen_addresses = '127.0.0.1'
port = $pg_port
unix_socket_directories = '$state/postgres'
max_connections = $((16 * (game_count + match_count) + 20))
EOF
  if as_pg_user ${pin[@]+"${pin[@]}"} "$bin/pg_ctl" -D "$state/postgres/data" -l "$state/postgres/server.log" -w -t 60 \
    start >>"$state/postgres.log" 2>&1; then
    pg_started=true
    break
  fi
done
[ "$pg_started" = true ] || die "PostgreSQL did not start: $(tail -5 "$state/postgres/server.log")"
# The servers find the password in a file of their own (libpq's PGPASSFILE), never in an
# argument or the URL.
(umask 077 && echo "127.0.0.1:$pg_port:*:ludo:$pg_password" >"$state/pgpass")
export PGPASSFILE="$state/pgpass"
"$bin/createdb" -h 127.0.0.1 -p "$pg_port" -U ludo ludo >>"$state/postgres.log" 2>&1 ||
  die "cannot create the database: $(cat "$state/postgres.log")"
store="postgresql://ludo@127.0.0.1:$pg_port/ludo"
# For tools that read the store (verify-match --store, the tests), with PGPASSFILE=$state/pgpass.
echo "$store" >"$state/store"
say "PostgreSQL on 127.0.0.1:$pg_port"

# Redis --------------------------------------------------------------------------------------
redis_password="$(random_hex)"
mkdir -p "$state/redis"
redis_started=false
for _ in 1 2 3 4 5; do
  redis_port="$(free_port)"
  (umask 077 && cat >"$state/redis/redis.conf" <<EOF
port $redis_port
bind 127.0.0.1
protected-mode yes
dir $state/redis
save ""
appendonly no
daemonize no
requirepass $redis_password
EOF
  )
  pin_to "$redis_cores"
  ${pin[@]+"${pin[@]}"} redis-server "$state/redis/redis.conf" </dev/null >"$state/redis.log" 2>&1 &
  redis_pid=$!
  redis_ready() { REDISCLI_AUTH="$redis_password" redis-cli -p "$redis_port" ping 2>/dev/null | grep -q PONG; }
  if wait_for "Redis" "$redis_pid" redis_ready; then
    record redis "$redis_pid"
    redis_started=true
    break
  fi
  wait "$redis_pid" 2>/dev/null || true
done
[ "$redis_started" = true ] || die "Redis did not start: $(tail -5 "$state/redis.log")"
(umask 077 && echo "redis://:$redis_password@127.0.0.1:$redis_port/0" >"$state/redis.url")
say "Redis on 127.0.0.1:$redis_port"

# The servers --------------------------------------------------------------------------------
# Each listens on a port of its own choosing and names it in its start-up line.
# They stay children of this script, which reaps them when they end.
start_server() { # name kind cores args...
  local name="$1" kind="$2" cores="$3"
  shift 3
  pin_to "$cores"
  ${pin[@]+"${pin[@]}"} "$server" --only "$kind" --store "$store" "$@" </dev/null >"$state/$name.log" 2>&1 &
  server_pids["$name"]=$!
  record "$name" "$!"
}

server_ready() { grep -q '^ludo_server: ready' "$1"; }

declare -A server_pids
names=()
for i in $(seq "$game_count"); do
  names+=("game$i")
  # Behind HAProxy every client has HAProxy's address: the per-address limits are HAProxy's.
  start_server "game$i" game "$other_cores" --game-port 0 --rate-limit 0 --max-connections 0 \
    --new-guests-per-hour 0 ${game_args[@]+"${game_args[@]}"}
done
# HAProxy's fronts are picked now, so that each match server knows where players reach it.
game_front="$(free_port)"
match_front="$(free_port)"
for i in $(seq "$match_count"); do
  names+=("match$i")
  # Each holds the fees of its own tables under its own name in the shared store, and shares
  # its tables with the others through Redis (the URL with its password read from a file).
  start_server "match$i" match "${match_cores[$((i - 1))]:-}" --match-port 0 --match-max-connections 0 --match-name "match$i" \
    --cluster-redis "$state/redis.url" --node "match$i" \
    --advertise "ws://127.0.0.1:$match_front/?node=match$i" ${match_args[@]+"${match_args[@]}"}
done

game_lines=""
match_lines=""
match_routes=""
for name in "${names[@]}"; do
  log="$state/$name.log"
  wait_for "$name" "${server_pids[$name]}" server_ready "$log" ||
    die "$name did not start: $(tail -5 "$log")"
  if [[ "$name" == game* ]]; then
    port="$(sed -n 's/^ludo_server: game server on .*:\([0-9]*\)$/\1/p' "$log" | head -1)"
    game_lines+="    server $name 127.0.0.1:$port check"$'\n'
  else
    port="$(sed -n 's|^ludo_server: match server on ws://.*:\([0-9]*\)/$|\1|p' "$log" | head -1)"
    match_lines+="    server $name 127.0.0.1:$port check"$'\n'
    match_routes+="    use-server $name if { url_param(node) -m str $name }"$'\n'
  fi
  [ -n "$port" ] || die "$name named no port: $(tail -5 "$log")"
  say "$name (process ${server_pids[$name]}) on 127.0.0.1:$port"
done

# HAProxy ------------------------------------------------------------------------------------
haproxy_started=false
for attempt in 1 2 3 4 5; do
  if [ "$attempt" -gt 1 ] || [ "$game_front" = "$match_front" ]; then
    game_front="$(free_port)"
    match_front="$(free_port)"
  fi
  [ "$game_front" != "$match_front" ] || continue
  config="$(cat "$here/haproxy.cfg.in")"
  config="${config//@STATE@/$state}"
  config="${config//@BIND@/127.0.0.1}"
  config="${config//@THREADS@/$haproxy_threads}"
  config="${config//@GAME_PORT@/$game_front}"
  config="${config//@MATCH_PORT@/$match_front}"
  config="${config//@MAX_CONNECTIONS@/$max_connections}"
  config="${config//@RATE_10S@/$((rate * 10))}"
  config="${config//@RATE@/$rate}"
  config="${config//@BURST@/$burst}"
  config="${config//@GAME_SERVERS@/${game_lines%$'\n'}}"
  config="${config//@MATCH_SERVERS@/${match_lines%$'\n'}}"
  config="${config//@MATCH_ROUTES@/${match_routes%$'\n'}}"
  echo "$config" >"$state/haproxy.cfg"
  "$haproxy_bin" -c -q -f "$state/haproxy.cfg" >"$state/haproxy.log" 2>&1 ||
    die "HAProxy refused its configuration: $(cat "$state/haproxy.log")"
  pin_to "$haproxy_cores"
  ${pin[@]+"${pin[@]}"} "$haproxy_bin" -db -f "$state/haproxy.cfg" </dev/null >>"$state/haproxy.log" 2>&1 &
  haproxy_pid=$!
  fronts_ready() {
    http_status_is "$game_front" /health 200 && http_status_is "$match_front" /health 200
  }
  if wait_for "HAProxy" "$haproxy_pid" fronts_ready; then
    record haproxy "$haproxy_pid"
    haproxy_started=true
    break
  fi
  kill "$haproxy_pid" 2>/dev/null || true
  wait "$haproxy_pid" 2>/dev/null || true
done
[ "$haproxy_started" = true ] || die "HAProxy did not start: $(tail -5 "$state/haproxy.log")"

# Written whole at once: a reader that sees the file sees a cluster that is up.
cat >"$state/env.new" <<EOF
LUDO_GAME_SERVER_URL=http://127.0.0.1:$game_front/
LUDO_PROBE_URL=http://127.0.0.1:$game_front/health
LUDO_MATCH_SERVER_URL=ws://127.0.0.1:$match_front/
EOF
mv "$state/env.new" "$state/env"
started=true

echo "cluster: game servers at http://127.0.0.1:$game_front/ (HAProxy, round robin over $game_count)"
echo "cluster: match servers at ws://127.0.0.1:$match_front/ (HAProxy, over $match_count)"
echo "cluster: state and logs in $state"
echo "cluster: to play against it:"
sed 's/^/  export /' "$state/env"

if [ "$command" = start ]; then
  trap - EXIT
  exit 0
fi

# run: everything stops with this script.
stopping() {
  trap - INT TERM EXIT
  say "stopping"
  stop_all "$state"
  say "stopped"
  exit 0
}
trap stopping INT TERM EXIT
sleep infinity &
wait $! || true
