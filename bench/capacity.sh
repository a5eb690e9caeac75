#!/usr/bin/env bash
# How many players a machine holds: the load tool's day mix (players
# arriving each second, each making a session's requests) against one
# SQLite server process, then against three PostgreSQL-backed processes
# behind HAProxy, the rate stepped up until the p99 of all requests reaches
# 100 ms or a request fails. Everything runs on loopback, on free ports, in
# a temporary directory that goes with the script.
#
#   bash bench/capacity.sh [--seconds 5] [--rates "20 40 ..."] [--build build]
#                          [--server-args "--hash-workers 8"]
# (--server-args: options more for every server process).
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=5
rates="20 40 60 80 100 130 160 200 250 300 400 500 650 800"
build=build
server_args=""
while [ $# -gt 1 ]; do
  case "$1" in
    --seconds) seconds="$2" ;;
    --rates) rates="$2" ;;
    --build) build="$2" ;;
    --server-args) server_args="$2" ;;
    *) echo "usage: bash bench/capacity.sh [--seconds 5] [--rates \"20 40 ...\"] [--build build] [--server-args ARGS]" >&2
       exit 2 ;;
  esac
  shift 2
done
server="$PWD/$build/server/quipmoor-server"
load="$PWD/$build/tools/quipmoor-load"
pgbin="$(ls -d /usr/lib/postgresql/*/bin | sort -V | tail -1)"
haproxy="$(command -v haproxy || echo /usr/sbin/haproxy)"

work="$(mktemp -d /tmp/qm-capacity.XXXXXX)"
chmod 755 "$work"
started=()
pgdata=""
cleanup() {
  for pid in "${started[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${started[@]}"; do wait "$pid" 2>/dev/null || true; done
  if [ -n "$pgdata" ]; then runuser -u postgres -- "$pgbin/pg_ctl" -D "$pgdata" -m fast stop >/dev/null 2>&1 || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

free_port() { python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'; }
wait_port() {
  for _ in $(seq 200); do
    if (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null; then return 0; fi
    sleep 0.05
  done
  echo "nothing listens on port $1" >&2
  tail -n 5 "$work"/*.log >&2
  return 1
}

# Processor seconds of the processes given and of their children, those
# still running and those already gone (PostgreSQL's backends).
cpu_seconds() {
  local ticks=0 pid
  for pid in "$@"; do
    ticks=$((ticks + $(awk '{print $14 + $15 + $16 + $17}' "/proc/$pid/stat")))
    for child in $(cat /proc/"$pid"/task/*/children 2>/dev/null); do
      [ -r "/proc/$child/stat" ] && ticks=$((ticks + $(awk '{print $14 + $15}' "/proc/$child/stat" 2>/dev/null || echo 0)))
    done
  done
  awk -v t="$ticks" -v hz="$(getconf CLK_TCK)" 'BEGIN { printf "%.3f", t / hz }'
}

summary=()
# step_up NAME GAME_PORT WORD_PORT PID...: the rates in turn until one fails
# the goal; a line of the summary for the last that met it.
step_up() {
  local name="$1" game="$2" word="$3"
  shift 3
  local best="none" rate out line p99 failed requests ok signin cpu0 cpu1 use
  for rate in $rates; do
    # The servers' processor time from the first player's arrival on, past
    # the tool's floor and its sign-ins before the run.
    "$load" --game-port "$game" --word-port "$word" --runs "day-mix:$rate" --seconds "$seconds" \
      --sources 240 >"$work/run$rate.txt" &
    tool="$!"
    until grep -qs '^day mix:' "$work/run$rate.txt" || ! kill -0 "$tool" 2>/dev/null; do sleep 0.02; done
    cpu0="$(cpu_seconds "$@")"
    wait "$tool"
    cpu1="$(cpu_seconds "$@")"
    out="$(cat "$work/run$rate.txt")"
    rm "$work/run$rate.txt"
    line="$(grep '^day mix  ' <<<"$out")"
    ok="$(awk '{print $7}' <<<"$line")"
    failed="$(awk '{print $9}' <<<"$line")"
    requests="$(awk '{print $11}' <<<"$line")"
    p99="$(awk '{for (i = 1; i < NF; ++i) if ($i == "p99") print $(i + 1)}' <<<"$line")"
    signin="$(awk '$1 == "102" {print $8}' <<<"$out")"
    use="$(awk -v a="$cpu0" -v b="$cpu1" -v n="$((ok + failed))" 'BEGIN { printf "%.0f", n ? (b - a) * 1e6 / n : 0 }')"
    echo "$name, $rate players/s: $requests requests/s, p99 $p99 ms, $failed failed, sign-in p99 $signin ms," \
      "$use us of server processor a request, load average $(cut -d' ' -f1-3 /proc/loadavg)"
    grep -E '^  [0-9]{3} ' <<<"$out" | sed 's/^/    /' || true
    if [ "$failed" != 0 ] || awk -v p="$p99" 'BEGIN { exit !(p >= 100) }'; then break; fi
    best="$rate players/s ($requests requests/s, p99 $p99 ms, sign-in p99 $signin ms, $use us a request)"
  done
  summary+=("$name: $best")
}

echo "machine: $(nproc) cores, load average at the start $(cut -d' ' -f1-3 /proc/loadavg), $(date -u '+%F %H:%M UTC')"

# One SQLite process.
game="$(free_port)"; word="$(free_port)"
mkdir "$work/sqlite"
"$server" --data "$work/sqlite" --game-port "$game" --word-port "$word" --accounts-per-hour 3650 --house-wait 1 \
  --log-level warn $server_args >"$work/sqlite.log" 2>&1 &
started+=("$!")
sqlite_pid="$!"
wait_port "$game"
wait_port "$word"
step_up "SQLite, one process" "$game" "$word" "$sqlite_pid"
kill "$sqlite_pid"; wait "$sqlite_pid" 2>/dev/null || true

# A PostgreSQL cluster of its own (fsync and synchronous commit on, as
# shipped), three processes over it, HAProxy in front of them.
pgdata="$work/pg"
mkdir "$pgdata"; chown postgres "$pgdata"
export PGPASSWORD="$(openssl rand -hex 16)"
echo "$PGPASSWORD" >"$work/pw"; chown postgres "$work/pw"
runuser -u postgres -- "$pgbin/initdb" -D "$pgdata" -U quipmoor -E UTF8 --locale=C --auth-local=trust \
  --auth-host=scram-sha-256 --pwfile="$work/pw" >"$work/initdb.log" 2>&1
rm "$work/pw"
pgport="$(free_port)"
runuser -u postgres -- "$pgbin/pg_ctl" -D "$pgdata" -l "$pgdata/server.log" -w \
  -o "-p $pgport -k $pgdata -c listen_addresses=127.0.0.1 -c max_connections=300" start >/dev/null
postmaster="$(head -1 "$pgdata/postmaster.pid")"
"$pgbin/createdb" -h 127.0.0.1 -p "$pgport" -U quipmoor quipmoor
pg_servers=()
backend_game=""; backend_word=""
for i in 1 2 3; do
  g="$(free_port)"; w="$(free_port)"
  "$server" --database "postgresql://quipmoor@127.0.0.1:$pgport/quipmoor" --game-port "$g" --word-port "$w" \
    --proxy-protocol 127.0.0.1 --accounts-per-hour 3650 --house-wait 1 --log-level warn $server_args >"$work/pg$i.log" 2>&1 &
  started+=("$!")
  pg_servers+=("$!")
  wait_port "$g"
  wait_port "$w"
  backend_game+="  server s$i 127.0.0.1:$g send-proxy-v2 check check-send-proxy inter 500ms fall 2 rise 1"$'\n'
  backend_word+="  server s$i 127.0.0.1:$w send-proxy-v2 check port $g check-send-proxy inter 500ms fall 2 rise 1"$'\n'
done
game="$(free_port)"; word="$(free_port)"
cat >"$work/haproxy.cfg" <<EOF
global
  maxconn 8192
defaults
  mode tcp
  retries 3
  option redispatch
  timeout connect 1s
  timeout client 30s
  timeout server 30s
  timeout check 1s
frontend game
  bind 127.0.0.1:$game
  default_backend game
frontend word
  bind 127.0.0.1:$word
  default_backend word
backend game
  balance roundrobin
  option tcp-check
  tcp-check send "013 theMoor"
  tcp-check expect rstring "^002theMoor"
$backend_game
backend word
  balance roundrobin
  option tcp-check
  tcp-check send "013 theMoor"
  tcp-check expect rstring "^002theMoor"
$backend_word
EOF
"$haproxy" -db -f "$work/haproxy.cfg" >"$work/haproxy.log" 2>&1 &
started+=("$!")
haproxy_pid="$!"
wait_port "$game"
wait_port "$word"
sleep 1  # the health checks take the servers in
step_up "PostgreSQL, three processes behind HAProxy" "$game" "$word" "${pg_servers[@]}" "$postmaster" "$haproxy_pid"

echo
echo "the highest rate with a p99 under 100 ms and no failures, load average at the end $(cut -d' ' -f1-3 /proc/loadavg):"
printf '%s\n' "${summary[@]}"
