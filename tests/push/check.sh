#!/usr/bin/env bash
# Reads a Web Push message the server sent with implementations that are not
# the server's: node's crypto and http_ece from npm (the aes128gcm content
# coding's reference implementation), installed here when missing.
# usage: check.sh MESSAGE.json (as tests/server/push_test.cpp writes it)
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
# Some nodejs packages bring npm along; Debian's has it apart.
command -v npm >/dev/null || bash "$here/../../tools/install-packages.sh" nodejs npm
# Tests of both stores run side by side: one installs, the other waits.
(
  flock 9
  if [ "$(node -p "require('$here/node_modules/http_ece/package.json').version" 2>/dev/null)" != 1.2.1 ]; then
    (cd "$here" && npm install --no-save --no-audit --no-fund --silent http_ece@1.2.1)
  fi
) 9>"$here/node_modules.lock"
exec node "$here/check.js" "$1"
