#!/usr/bin/env bash
# The resource directory as the page ships it, from the native build's:
# the fonts cut to the characters the game can draw (Latin, punctuation,
# arrows and shapes: its own texts are ASCII with × • ⇄, and players type
# Latin letters), the word list front-coded (front_code.awk), the sounds as
# Ogg Vorbis, the pictures recompressed, without loss or (where that is
# smaller) to a palette that keeps them looking the same to the eye
# (pngquant's quality 85 and above); everything else as it is. Only what changed is made again,
# and STAMP is touched only then, so that the page is relinked only then.
# usage: stage_resources.sh NATIVE_RESOURCES OUT STAMP
set -euo pipefail
src="$1" out="$2" stamp="$3"
# A change to how they are made makes them all again.
for tool in "$0" "$(dirname "$0")/front_code.awk"; do
  if [ -e "$stamp" ] && [ "$tool" -nt "$stamp" ]; then rm -rf "$out"; fi
done
mkdir -p "$out"
changed=0
# Whether the output is missing or older than its source.
stale() { [ ! -e "$2" ] || [ "$1" -nt "$2" ]; }

while IFS= read -r -d '' file; do
  rel="${file#"$src"/}"
  case "$rel" in
    app/*|CMakeFiles/*|*.stamp|*.cmake|Makefile) continue ;;
  esac
  dst="$out/$rel"
  [ "${rel##*.}" = wav ] && dst="${dst%.wav}.ogg"
  stale "$file" "$dst" || continue
  mkdir -p "$(dirname "$dst")"
  case "$rel" in
    *.ttf)
      /usr/bin/python3 -m fontTools.subset "$file" --output-file="$dst" --layout-features='*' \
        --unicodes="U+0020-007E,U+00A0-024F,U+2000-206F,U+20AC,U+2122,U+2190-21FF,U+2200-22FF,U+25A0-25FF,U+FFFD" \
        2>/dev/null ;;
    enable2k.txt) awk -f "$(dirname "$0")/front_code.awk" "$file" >"$dst" ;;
    *.wav) oggenc -Q -q 3 -o "$dst" "$file" ;;
    *.png)  # the smaller of the two
      optipng -quiet -o2 -strip all -clobber -out "$dst" "$file"
      if pngquant --quality 85-98 --speed 1 --strip --force --output "$dst.quant" "$file" 2>/dev/null &&
         [ "$(stat -c %s "$dst.quant")" -lt "$(stat -c %s "$dst")" ]; then
        mv "$dst.quant" "$dst"
      fi
      rm -f "$dst.quant" ;;
    *) cp "$file" "$dst" ;;
  esac
  touch -r "$file" "$dst"
  changed=1
done < <(find "$src" -type f -print0)
if [ "$changed" = 1 ] || [ ! -e "$stamp" ]; then touch "$stamp"; fi
