#!/usr/bin/env bash
# The players' latency through a cluster of match servers: for each count of match-server
# processes, a fresh cluster (server/cluster/cluster.sh) with each match server pinned to a core
# of its own, Redis and HAProxy on cores of their own, then the match load generator
# (bench_match_server --target) on the match load profile, once against the processes directly
# (a table's four players sent to one process, the tables to each process in turn) and once
# through HAProxy's match front (the players balanced over the processes, redirected to their
# table's). Prints each run's figures and a summary: players, latency at the player on turn,
# each process's CPU, the match servers' CPU a message, Redis's CPU and commands a second,
# HAProxy's CPU.
#
#   cluster_players.sh [--processes 1,2,4] [--players N,...] [--front-players N,...]
#                      [--ways direct,front] [--cpu-limit PERCENT] [--cores LIST]
#                      [--generator-cores LIST] [--warmup S] [--window S] [--build DIR]
#
#   --players N,...      players a process when the processes are reached directly (4000); a
#                        list runs each level in turn
#   --front-players N,...  players a process through HAProxy (2000: HAProxy holds two
#                        descriptors a connection, and a process may open 20,000 here)
#   --cpu-limit PERCENT  gives each match server that share of its core (a CPU cgroup, as root:
#                        1 ms of CPU in every 100/PERCENT ms, the shortest quota the kernel
#                        takes), so that a process reaches its limit with fewer players than the
#                        descriptor limit holds; Redis and HAProxy are not limited
#   --cores LIST         the cluster's cores: one a match server, then Redis, then HAProxy (which
#                        shares its core with PostgreSQL and the game server); default: the first
#                        of the cores this script may use
#   --generator-cores LIST   the load generator's (default: the cores left)
#   --warmup S, --window S   10 and 60, as the profile says
#   --build DIR          where ludo_server and bench/bench_match_server are (build/release)
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
root="$(cd "$here/.." && pwd)"
cluster="$root/server/cluster/cluster.sh"

die() {
  echo "cluster_players: $*" >&2
  exit 1
}

processes="1,2,4"
per_process=4000
front_per_process=2000
ways="direct,front"
cpu_limit=""
cores=""
generator_cores=""
warmup=10
window=60
build="$root/build/release"
while [ $# -gt 0 ]; do
  [ $# -ge 2 ] || [ "$1" = -h ] || [ "$1" = --help ] || die "$1 wants a value"
  case "$1" in
    --processes) processes="$2" ;;
    --players) per_process="$2" ;;
    --front-players) front_per_process="$2" ;;
    --ways) ways="$2" ;;
    --cpu-limit) cpu_limit="$2" ;;
    --cores) cores="$2" ;;
    --generator-cores) generator_cores="$2" ;;
    --warmup) warmup="$2" ;;
    --window) window="$2" ;;
    --build) build="$2" ;;
    -h | --help)
      sed -n '2,29p' "${BASH_SOURCE[0]}" | sed 's/^# \{0,1\}//'
      exit 0
      ;;
    *) die "unknown option $1 (see --help)" ;;
  esac
  shift 2
done
for number in "$warmup" "$window"; do
  [[ "$number" =~ ^[0-9]+$ ]] || die "'$number' is no number"
done
for list in "$per_process" "$front_per_process"; do
  [[ "$list" =~ ^[0-9]+(,[0-9]+)*$ ]] || die "'$list' is no list of player counts"
done
if [ -n "$cpu_limit" ]; then
  [[ "$cpu_limit" =~ ^[0-9]+$ ]] && [ "$cpu_limit" -ge 1 ] && [ "$cpu_limit" -le 100 ] ||
    die "--cpu-limit wants a percentage from 1 to 100"
  [ -w /sys/fs/cgroup/cpu ] || [ -w /sys/fs/cgroup/cgroup.subtree_control ] ||
    die "--cpu-limit needs a writable CPU cgroup (cgroup v1 at /sys/fs/cgroup/cpu, or v2)"
fi
[[ "$processes" =~ ^[0-9]+(,[0-9]+)*$ ]] || die "'$processes' is no list of counts"
server="$build/server/ludo_server"
generator="$build/bench/bench_match_server"
if [ ! -x "$server" ] || [ ! -x "$generator" ]; then
  die "no $server or $generator (./ludo build release ludo_server bench_match_server)"
fi

# A taskset list (0-3,7) as one core a line.
expand() {
  local item
  IFS=, read -r -a items <<<"$1"
  for item in "${items[@]}"; do
    if [[ "$item" =~ ^([0-9]+)-([0-9]+)$ ]]; then
      seq "${BASH_REMATCH[1]}" "${BASH_REMATCH[2]}"
    elif [[ "$item" =~ ^[0-9]+$ ]]; then
      echo "$item"
    else
      die "'$1' is no list of cores"
    fi
  done
}
join() {
  local IFS=,
  echo "$*"
}

most=0
IFS=, read -r -a counts <<<"$processes"
for n in "${counts[@]}"; do
  [ "$n" -ge 1 ] || die "a cluster needs a match server"
  [ "$n" -gt "$most" ] && most="$n"
done
mapfile -t allowed < <(expand "$(sed -n 's/^Cpus_allowed_list:\s*//p' /proc/self/status)")
if [ -n "$cores" ]; then
  mapfile -t pool < <(expand "$cores")
else
  pool=("${allowed[@]:0:$((most + 2))}")
fi
[ ${#pool[@]} -ge $((most + 2)) ] ||
  die "$((most + 2)) cores wanted for $most match servers, Redis and HAProxy (--cores)"
if [ -n "$generator_cores" ]; then
  mapfile -t gen < <(expand "$generator_cores")
else
  gen=()
  for c in "${allowed[@]}"; do
    [[ " ${pool[*]} " == *" $c "* ]] || gen+=("$c")
  done
fi
[ ${#gen[@]} -ge 1 ] || die "no core left for the load generator (--generator-cores)"

state=""
stop_cluster() {
  if [ -n "$state" ] && [ -d "$state" ]; then
    "$cluster" stop "$state" >/dev/null 2>&1 || true
  fi
  state=""
}

# Each limited match server's cgroup, removed when its cluster stops.
groups=()
limit_cpu() { # name pid
  local group
  if [ -e /sys/fs/cgroup/cpu/cpu.cfs_quota_us ]; then
    group="/sys/fs/cgroup/cpu/ludo-bench-$$-$1"
    mkdir "$group"
    echo $((100000 / cpu_limit)) >"$group/cpu.cfs_period_us"
    echo 1000 >"$group/cpu.cfs_quota_us"
  else
    group="/sys/fs/cgroup/ludo-bench-$$-$1"
    mkdir "$group"
    echo "1000 $((100000 / cpu_limit))" >"$group/cpu.max"
  fi
  groups+=("$group")
  echo "$2" >"$group/cgroup.procs"
}
drop_groups() {
  local group
  for group in ${groups[@]+"${groups[@]}"}; do
    # The processes are gone once the cluster stopped; a group empties as they exit.
    for _ in $(seq 50); do rmdir "$group" 2>/dev/null && break; sleep 0.1; done
  done
  groups=()
}
trap 'stop_cluster; drop_groups' EXIT
trap 'exit 130' INT TERM

summary=()
run() { # processes way players-a-process
  local n="$1" way="$2" per="$3" players
  local match_cores=("${pool[@]:0:$n}")
  local redis_core="${pool[$n]}" haproxy_core="${pool[$((n + 1))]}"
  state="$(mktemp -d "${TMPDIR:-/tmp}/ludo-cluster-bench-XXXXXX")"
  rmdir "$state"
  # The profile's timings: the next turn starts at once after a move (the steps' walk is a
  # hundredth of the device's), and no table starts before its four players are in.
  "$cluster" start "$state" --server "$server" --match-servers "$n" --game-servers 1 \
    --no-computers --countdown 3600 --time-scale 100 \
    --match-cores "$(join "${match_cores[@]}")" --redis-cores "$redis_core" \
    --haproxy-cores "$haproxy_core" --other-cores "$haproxy_core" >"$state.start.log" 2>&1 ||
    { cat "$state.start.log" >&2; rm -f "$state.start.log"; die "the cluster did not start"; }
  rm -f "$state.start.log"
  pid() { awk -v n="$1" '$1 == n { print $2 }' "$state/pids"; }
  local targets=() nodes=() pids=()
  for i in $(seq "$n"); do
    local url
    url="$(sed -n 's|^ludo_server: match server on \(ws://.*/\)$|\1|p' "$state/match$i.log" | head -1)"
    targets+=("$url")
    nodes+=("match$i=$url")
    pids+=("match$i=$(pid "match$i")")
    [ -z "$cpu_limit" ] || limit_cpu "match$i" "$(pid "match$i")"
  done
  pids+=("redis=$(pid redis)" "haproxy=$(pid haproxy)")
  local target
  if [ "$way" = direct ]; then
    players=$((n * per))
    target="$(join "${targets[@]}")"
    # A redirect (there should be none) goes to the process it names, directly too.
    node_option=(--node "$(join "${nodes[@]}")")
  else
    node_option=()
    players=$((n * per))
    target="$(sed -n 's/^LUDO_MATCH_SERVER_URL=//p' "$state/env")"
  fi
  echo "== $n match server(s) on cores $(join "${match_cores[@]}")${cpu_limit:+ ($cpu_limit % of each)}," \
    "Redis on $redis_core, HAProxy on $haproxy_core, generator on $(join "${gen[@]}"):" \
    "$players players, $way"
  local out
  out="$(PGPASSFILE="$state/pgpass" taskset -c "$(join "${gen[@]}")" "$generator" \
    --target "$target" ${node_option[@]+"${node_option[@]}"} --store "$(cat "$state/store")" \
    --pids "$(join "${pids[@]}")" --redis "$state/redis.url" --players "$players" \
    --warmup "$warmup" --window "$window")" || true
  echo "$out"
  stop_cluster
  drop_groups
  local held p99 each="" cpu_msg redis_cpu redis_ops haproxy_cpu errors
  held="$(sed -n 's/^  connections held *\([0-9]*\) of.*/\1/p' <<<"$out")"
  p99="$(sed -n 's/.* p99 \([0-9.]*\) ms.*/\1/p' <<<"$out")"
  for i in $(seq "$n"); do
    each+="$(sed -n "s/^  match$i CPU *\([0-9.]*%\) average.*/\1/p" <<<"$out") "
  done
  cpu_msg="$(sed -n "s/^  match servers' CPU .*, \([0-9.]*\) us a message/\1/p" <<<"$out")"
  redis_cpu="$(sed -n 's/^  redis CPU *\([0-9.]*%\) average.*/\1/p' <<<"$out")"
  redis_ops="$(sed -n 's/^  Redis *\([0-9]*\) commands.*/\1/p' <<<"$out")"
  haproxy_cpu="$(sed -n 's/^  haproxy CPU *\([0-9.]*%\) average.*/\1/p' <<<"$out")"
  errors="$(sed -n 's/^  errors \([0-9]*\), dropped connections \([0-9]*\).*/\1 errors, \2 dropped/p' <<<"$out")"
  summary+=("$(printf '| %s | %d | %s | %s ms | %s| %s us | %s | %s | %s | %s |' "$way" "$n" \
    "${held:-?} of $players" "${p99:-?}" "$each" "${cpu_msg:-?}" "${redis_cpu:-?}" \
    "${redis_ops:-?}" "${haproxy_cpu:-?}" "${errors:-?}")")
}

IFS=, read -r -a way_list <<<"$ways"
for way in "${way_list[@]}"; do
  [ "$way" = direct ] || [ "$way" = front ] || die "no way '$way' (direct, front)"
  if [ "$way" = direct ]; then levels="$per_process"; else levels="$front_per_process"; fi
  IFS=, read -r -a level_list <<<"$levels"
  for n in "${counts[@]}"; do
    for per in "${level_list[@]}"; do
      run "$n" "$way" "$per"
    done
  done
done

echo
echo "| way | processes | players held | p99 | each process's CPU | CPU a message | Redis CPU | Redis commands/s | HAProxy CPU | errors |"
echo "|---|---|---|---|---|---|---|---|---|---|"
printf '%s\n' "${summary[@]}"
