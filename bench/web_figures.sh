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
exec node bench/web_figures.js
