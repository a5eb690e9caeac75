#!/usr/bin/env bash
# A picture made again after it was staged is staged again: the page gets
# the new one, and the staging does not fail on the copy it made before.
# usage: restage.sh PICTURE
set -euo pipefail
stage="$(dirname "$0")/../../platform/web/stage_resources.sh"
dir="$(mktemp -d)"
trap 'rm -rf "$dir"' EXIT
mkdir "$dir/src"
cp "$1" "$dir/src/picture.png"
bash "$stage" "$dir/src" "$dir/out" "$dir/stamp"
touch -d '+1 minute' "$dir/src/picture.png"
bash "$stage" "$dir/src" "$dir/out" "$dir/stamp"
[ "$(stat -c %Y "$dir/out/picture.png")" = "$(stat -c %Y "$dir/src/picture.png")" ]
