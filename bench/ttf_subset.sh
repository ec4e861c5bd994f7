#!/bin/bash
# A subset of Liberation Serif for a page of 1,000 characters (running text
# with accented letters and symbols): ours (bench_ttf_subset over the font
# entry points) against fontTools' subsetter, whole processes run in turn on
# one core. Prints the median wall time of each and our ratio.
#   bench/ttf_subset.sh BUILD_DIR [REPEATS] [CPU]
set -e
build=${1:?build directory (Release, with KORV_BENCH=ON)}
repeats=${2:-5}
cpu=${3:-14}
here=$(cd "$(dirname "$0")" && pwd)
font=/usr/share/fonts/truetype/liberation2/LiberationSerif-Regular.ttf
ours="$build/bench/bench_ttf_subset"
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT

# 1,000 characters of text: sentences with accented letters, quotes, dashes
# and currency signs.
/usr/bin/python3 - "$out/page.txt" <<'PY'
import sys
words = ("Zürich façade naïve œuvre Æsop déjà Ångström “quoted” – — €12,50 ±0.5 §3 fjord "
         "The quick brown fox jumps over the lazy dog. ÀÉÎÕÜ àéîõü ÇçÑñ ß ¿¡ «»").split()
text, i = "", 0
while len(text) < 1000:
    text += words[i % len(words)] + " "
    i += 7
open(sys.argv[1], "w", encoding="utf-8").write(text[:1000])
PY

. "$here/timing.sh"

ta=() tb=()
for _ in $(seq "$repeats"); do
  ta+=("$(run_ms "$ours" "$font" "$out/page.txt" "$out/a.ttf")")
  tb+=("$(run_ms /usr/bin/python3 -m fontTools.subset "$font" --text-file="$out/page.txt" \
          --output-file="$out/b.ttf")")
done
ma=$(printf '%s\n' "${ta[@]}" | median)
mb=$(printf '%s\n' "${tb[@]}" | median)
awk -v a="$ma" -v b="$mb" -v s="$(stat -c %s "$out/a.ttf")" -v sb="$(stat -c %s "$out/b.ttf")" 'BEGIN {
  printf "Liberation Serif subset for a 1,000-character page: ours %d ms (%d bytes)\n", a, s
  printf "  fontTools subset %d ms (%d bytes)  ratio %.3f\n", b, sb, (b > 0 ? a / b : 0)
}'
