#!/usr/bin/env bash
# Rebuilds the committed word resources from two npm packages:
#   resources/enable2k.txt      the valid words (word-list 4.1.0)
#   resources/StartLetters.txt  five-letter start words, most popular first
#                               (ranked by popular-english-words 1.0.2)
#   resources/web/twoLetters.htm  every two-letter word of the list
# Needs npm and node; the build itself only reads the committed outputs.
set -euo pipefail
export LC_ALL=C
root="$(cd "$(dirname "$0")/.." && pwd)"
res="$root/resources"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

cd "$work"
npm pack --silent word-list@4.1.0 popular-english-words@1.0.2 >/dev/null
mkdir wl pe
tar xzf word-list-4.1.0.tgz -C wl
tar xzf popular-english-words-1.0.2.tgz -C pe

cp wl/package/license "$res/licenses/word-list-LICENSE"

tr -d '\r' < wl/package/words.txt | grep -E '^[a-z]+$' | sort -u > "$res/enable2k.txt"

# Games draw their start word from the first 7,000 lines; the file must hold
# at least 23,946 lines, more than the list has five-letter words, so after
# the alphabetical remainder the file starts over from its top until full.
popular=7000
needed=23946
grep -E '^[a-z]{5}$' "$res/enable2k.txt" > five.txt
node --input-type=module -e "
  import {words} from '$work/pe/package/words.js';
  console.log(words.join('\n'));" > ranked.txt
awk 'NR == FNR { ok[$0] = 1; next } ($0 in ok) && !seen[$0]++' five.txt ranked.txt \
  | head -n "$popular" > top.txt
[ "$(wc -l < top.txt)" -eq "$popular" ] || { echo "too few popular five-letter words" >&2; exit 1; }
awk 'NR == FNR { top[$0] = 1; next } !($0 in top)' top.txt five.txt > rest.txt
cat top.txt rest.txt | tr a-z A-Z \
  | awk -v n="$needed" '{ w[NR] = $0 } END { for (i = 0; i < n; i++) print w[i % NR + 1] }' \
  > "$res/StartLetters.txt"

{
  echo '<html><body bgcolor="#FFF6E5">'
  echo '<h1>Two-Letter Words</h1>'
  echo '<p>Every two-letter word that Quipmoor accepts. Short words are the glue of a good board: learn these and your tiles will always find a home.</p>'
  for first in $(grep -E '^[a-z]{2}$' "$res/enable2k.txt" | cut -c1 | uniq); do
    echo "<h3>$(echo "$first" | tr a-z A-Z)</h3>"
    echo "<p>$(grep -E "^${first}[a-z]\$" "$res/enable2k.txt" | tr a-z A-Z | paste -sd' ')</p>"
  done
  echo '</body></html>'
} > "$res/web/twoLetters.htm"

echo "enable2k.txt: $(wc -l < "$res/enable2k.txt") words; StartLetters.txt: $(wc -l < "$res/StartLetters.txt") lines"
