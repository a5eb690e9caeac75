#!/usr/bin/env bash
# Runs the browser tests: Debian's chromium driven by playwright-core from
# npm, both installed here when missing, against the browser build in
# WEB_ROOT (tools/web.sh --build makes it; without it the tests are skipped).
# usage: run.sh WEB_ROOT SERVER GAME RESOURCES SHOTS_DIR
#        run.sh --install-only
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
bash "$here/../../tools/install-packages.sh" chromium
if [ "$(node -p "require('$here/node_modules/playwright-core/package.json').version" 2>/dev/null)" != 1.66.1 ]; then
  (cd "$here" && npm install --no-save --no-audit --no-fund --silent playwright-core@1.66.1)
fi
[ "${1:-}" = "--install-only" ] && exit 0

web_root="$1" server="$2" game="$3" resources="$4" shots="$5"
if [ ! -f "$web_root/index.html" ]; then
  echo "no browser build in $web_root: run bash tools/web.sh --build first"
  exit 77
fi
mkdir -p "$shots"
export QM_WEB_ROOT="$web_root" QM_SERVER="$server" QM_GAME="$game" QM_RESOURCES="$resources" QM_SHOTS="$shots"
exec node --test --test-concurrency=2 "$here"/*.test.js
