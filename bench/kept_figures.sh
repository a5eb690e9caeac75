#!/usr/bin/env bash
# The kept connections' figures on the build in build/: one server with TLS
# (and plain beside it) and a web port, HAProxy before its web port (mode
# tcp, the PROXY protocol), and the load tool's "027" in turns: plain on
# fresh connections, TLS on kept connections, TLS on fresh connections,
# plain on kept connections directly and through HAProxy. Each line of the
# tool is printed with the load average at its end.
#
#   bash bench/kept_figures.sh [ROUNDS (3)] [CLIENTS (64)]
set -euo pipefail
cd "$(dirname "$0")/.."
rounds="${1:-3}"
clients="${2:-64}"
build=build
dir="$(mktemp -d)"
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$dir"
}
trap cleanup EXIT

openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -days 2 -keyout "$dir/key.pem" \
  -out "$dir/cert.pem" -subj /CN=127.0.0.1 -addext "subjectAltName=IP:127.0.0.1" 2>/dev/null
mkdir -p "$dir/root" "$dir/data"
port() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'; }
game=$(port) word=$(port) webp=$(port) front=$(port)

# HAProxy's connections come from 127.0.0.2, the only address that must
# send a PROXY header: the tool's own clients reach the server directly.
"$build/server/quipmoor-server" --data "$dir/data" --game-port "$game" --word-port "$word" \
  --web-port "$webp" --web-root "$dir/root" --accounts-per-hour 3000 --tls-cert "$dir/cert.pem" \
  --tls-key "$dir/key.pem" --plain-too --proxy-protocol 127.0.0.2 >"$dir/server.log" 2>&1 &
server=$!
pids+=("$server")
cat >"$dir/haproxy.cfg" <<EOF
global
  maxconn 8192
defaults
  mode tcp
  timeout connect 1s
  timeout client 30s
  timeout server 30s
  timeout tunnel 125s
frontend web
  bind 127.0.0.1:$front
  default_backend web
backend web
  option tcp-check
  tcp-check send "013 theMoor"
  tcp-check expect rstring "^002theMoor"
  server s0 127.0.0.1:$webp send-proxy-v2 source 127.0.0.2 check port $game check-send-proxy inter 500ms
EOF
haproxy -db -f "$dir/haproxy.cfg" >"$dir/haproxy.log" 2>&1 &
balancer=$!
pids+=("$balancer")
sleep 2

ticks() { awk '{print $14 + $15}' "/proc/$1/stat"; }
# One run of the tool: its line, HAProxy's processor time a request, the
# load average.
load() {
  local label="$1" before out
  shift
  before=$(ticks "$balancer")
  out=$("$build/tools/quipmoor-load" --game-port "$game" --word-port "$word" --server-pid "$server" "$@" |
    grep -v '^floor')
  echo "$label | $out"
  awk -v t="$(($(ticks "$balancer") - before))" -v hz="$(getconf CLK_TCK)" -v n="$(grep -oE '[0-9]+ ok' <<<"$out" | cut -d' ' -f1)" \
    -v load="$(cut -d' ' -f1-3 /proc/loadavg)" \
    'BEGIN { printf "    HAProxy %.0f us a request; load average %s\n", (n > 0 ? 1e6 * t / hz / n : 0), load }'
}
for round in $(seq "$rounds"); do
  echo "round $round"
  load "plain, fresh      " --runs "status:$clients"
  load "TLS, kept         " --runs "kept:$clients" --web-port "$webp" --tls-ca "$dir/cert.pem"
  load "TLS, fresh        " --runs "status:$clients" --tls-ca "$dir/cert.pem"
  load "plain, kept direct" --runs "kept:$clients" --web-port "$webp"
  load "plain, kept HAProxy" --runs "kept:$clients" --web-port "$front"
done
