#!/usr/bin/env bash
# Builds the game, starts the local game server unless one is already
# listening, and opens the game in a window. Extra arguments go to the game.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/setup.sh
data="${QUIPMOOR_DATA:-$HOME/.local/share/quipmoor-server}"
mkdir -p "$data"
if ! (exec 3<>/dev/tcp/127.0.0.1/8888) 2>/dev/null; then
  ./build/server/quipmoor-server --data "$data" >>"$data/server.log" 2>&1 &
  for _ in $(seq 50); do
    (exec 3<>/dev/tcp/127.0.0.1/8888) 2>/dev/null && break
    sleep 0.1
  done
fi
exec ./build/quipmoor "$@"
