#!/usr/bin/env bash
# The browser game's figures (bench/web_figures.js) on the builds of
# tools/web.sh --build: build/ for the server, build-web/ for the page.
set -euo pipefail
cd "$(dirname "$0")/.."
root="$PWD"
bash tests/web/run.sh --install-only
# Lighthouse from npm, for its score of the page as a phone loads it.
if [ "$(node -p "require('$root/bench/node_modules/lighthouse/package.json').version" 2>/dev/null)" != 13.8.0 ]; then
  (cd bench && npm install --no-save --no-audit --no-fund --silent lighthouse@13.8.0)
fi
export QM_WEB_ROOT="$root/build-web" QM_SERVER="$root/build/server/quipmoor-server" \
  QM_GAME="$root/build/quipmoor" QM_RESOURCES="$root/resources"
node bench/web_figures.js

# The window build standing at its first screen under Xvfb: its processor
# use over five seconds, from /proc/PID/stat.
bash tools/install-packages.sh xvfb
display=":$((100 + $$ % 100))"
Xvfb "$display" -screen 0 1280x1024x24 >/dev/null 2>&1 &
xvfb=$!
docs="$(mktemp -d)"
sleep 1
DISPLAY="$display" SDL_AUDIODRIVER=dummy build/quipmoor --docs "$docs" --screen 390x844 >/dev/null 2>&1 &
game=$!
sleep 4
ticks() { awk '{print $14 + $15}' "/proc/$game/stat"; }
t0=$(ticks); s0=$(date +%s.%N)
sleep 5
t1=$(ticks); s1=$(date +%s.%N)
kill "$game" "$xvfb"
wait "$game" "$xvfb" 2>/dev/null || true
rm -rf "$docs"
awk -v t="$((t1 - t0))" -v hz="$(getconf CLK_TCK)" -v s0="$s0" -v s1="$s1" -v load="$(cut -d' ' -f1-3 /proc/loadavg)" \
  'BEGIN { printf "| the window build standing still (Xvfb), processor use | near zero | %.1f %% of a core (load %s) |\n", 100 * t / hz / (s1 - s0), load }'
