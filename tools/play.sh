#!/usr/bin/env bash
# Builds the game, makes sure a quipmoor-server answers on the game port
# (starting one of its own otherwise, on free ports if something else holds
# them), opens the game in a window pointed at it, and stops the server it
# started when the game ends. Extra arguments go to the game.
#
# QUIPMOOR_DATA: the server's data directory (~/.local/share/quipmoor-server).
# QUIPMOOR_GAME_PORT, QUIPMOOR_WORD_PORT, QUIPMOOR_WEB_PORT: the ports to look
# at first (8888, 8808, 8080). The game keeps its connections open on the web
# port (the browser page's too, from build-web/ when it has been built).
# QUIPMOOR_BUILD: a build directory to run as it stands, with no set-up or build.
set -euo pipefail
cd "$(dirname "$0")/.."
if [ -n "${QUIPMOOR_BUILD:-}" ]; then
  build="$QUIPMOOR_BUILD"
else
  bash tools/setup.sh
  build=build
fi
data="${QUIPMOOR_DATA:-$HOME/.local/share/quipmoor-server}"
game_port="${QUIPMOOR_GAME_PORT:-8888}"
word_port="${QUIPMOOR_WORD_PORT:-8808}"
web_port="${QUIPMOOR_WEB_PORT:-8080}"

listens() { (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null; }

# A quipmoor-server answers a status request with the status ("027" and the
# two flags) or, for a player not signed in from here, the failure reply "000".
answers_as_server() {
  local reply
  reply=$(timeout 3 bash -c '
    exec 3<>"/dev/tcp/127.0.0.1/$1" || exit 1
    printf "027 play.sh 2001-01-01 12:00:00 2001-01-01 13:00:00" >&3
    head -c 5 <&3' _ "$1" 2>/dev/null) || return 1
  [[ "$reply" =~ ^(027[YN][YN]|000) ]]
}

# The first port from $1 on that nothing listens on and that is not $2.
free_port() {
  local p="$1"
  while listens "$p" || [ "$p" = "${2:-}" ]; do p=$((p + 1)); done
  echo "$p"
}

server_pid=""
stop_server() {
  if [ -n "$server_pid" ]; then
    kill "$server_pid" 2>/dev/null || true
    wait "$server_pid" 2>/dev/null || true
    echo "quipmoor-server on port $game_port stopped" >&2
  fi
}
trap stop_server EXIT
trap 'exit 130' INT
trap 'exit 143' TERM HUP

# Starts a server on the three ports; false if it did not come up (a port
# taken meanwhile, say).
start_server() {
  local root=build-web
  [ -d "$root" ] || root="$data/web-root"
  mkdir -p "$data" "$root"
  "$build/server/quipmoor-server" --data "$data" --game-port "$game_port" \
    --word-port "$word_port" --web-port "$web_port" --web-root "$root" >>"$data/server.log" 2>&1 &
  server_pid=$!
  for _ in $(seq 100); do
    if listens "$game_port" && listens "$word_port" && listens "$web_port"; then
      echo "quipmoor-server started on ports $game_port, $word_port and $web_port (log in $data/server.log)" >&2
      return 0
    fi
    kill -0 "$server_pid" 2>/dev/null || break
    sleep 0.1
  done
  stop_server
  server_pid=""
  return 1
}

if answers_as_server "$game_port"; then
  echo "using the quipmoor-server on port $game_port" >&2
  # Without a web port there, the game asks on one connection a request.
  listens "$web_port" || web_port=0
else
  if listens "$game_port" || listens "$word_port" || listens "$web_port"; then
    echo "port $game_port, $word_port or $web_port is held by another program; looking for free ones" >&2
    game_port=$(free_port $((game_port + 1000)))
    word_port=$(free_port $((word_port + 1000)) "$game_port")
    web_port=$(free_port $((web_port + 1000)) "$game_port")
  fi
  tries=0
  until start_server; do
    tries=$((tries + 1))
    if [ "$tries" -ge 5 ]; then
      echo "quipmoor-server did not start; see $data/server.log" >&2
      exit 1
    fi
    game_port=$(free_port $((game_port + 1)))
    word_port=$(free_port $((word_port + 1)) "$game_port")
    web_port=$(free_port $((web_port + 1)) "$game_port")
  done
fi

status=0
"$build/quipmoor" --set "gamePort=$game_port" --set "wordPort=$word_port" --set "webPort=$web_port" "$@" ||
  status=$?
exit "$status"
