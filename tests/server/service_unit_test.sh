#!/usr/bin/env bash
# The service unit: systemd finds nothing to complain of in it (where
# systemd-analyze is installed), and every option it gives the server is
# one the server takes.
# usage: service_unit_test.sh SERVER_PROGRAM UNIT_FILE
set -euo pipefail
program=$1
unit=$2
status=0

options=$(sed -n '/^ExecStart=/,/[^\\]$/p' "$unit" | grep -o -- '--[a-z-]*' | sort -u)
usage=$("$program" --no-such-option 2>&1 || true)
for option in $options; do
  if ! grep -q -- "$option" <<<"$usage"; then
    echo "the unit gives $option, which quipmoor-server does not take"
    status=1
  fi
done

if ! command -v systemd-analyze >/dev/null; then
  echo "systemd-analyze is not installed: the unit's syntax is not checked"
  exit $status
fi
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
# The unit as installed, but for where the program is.
sed "s|/usr/local/bin/quipmoor-server|$program|" "$unit" >"$dir/quipmoor-server.service"
if ! out=$(systemd-analyze verify "$dir/quipmoor-server.service" 2>&1) || [ -n "$out" ]; then
  echo "systemd-analyze verify:"
  echo "$out"
  status=1
fi
exit $status
