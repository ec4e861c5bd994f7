#!/bin/bash
# A 100-page 300-dpi Group 4 TIFF of real text pages (the bash manual as
# make_inputs.sh typesets it, pages 1 to 83 and then 1 to 17 again) to one
# PDF: ours (img_convert --all-pages, over the public interface) against
# tiff2pdf and img2pdf, whole processes run in turn on one core. Prints the
# median wall time of each and our ratio to each peer.
#   bench/raster_pdf.sh BUILD_DIR [INPUTS_DIR] [REPEATS] [CPU]
set -e
build=${1:?build directory (Release, with examples)}
inputs=${2:-/tmp/korv-bench-inputs}
repeats=${3:-5}
cpu=${4:-14}
here=$(cd "$(dirname "$0")" && pwd)
"$here/make_inputs.sh" "$inputs"
tif="$inputs/text300-100p-g4.tif"
if [ ! -f "$tif" ]; then
  work=$(mktemp -d)
  pdftoppm -r 300 -mono "$inputs/page.pdf" "$work/p"
  pages=("$work"/p-*.pbm)
  list=()
  for i in $(seq 0 99); do
    pbm=${pages[$((i % ${#pages[@]}))]}
    pnmtotiff -g4 -rowsperstrip 1000000 "$pbm" > "$work/g4-$i.tif" 2>/dev/null
    list+=("$work/g4-$i.tif")
  done
  tiffcp "${list[@]}" "$tif.part"
  mv "$tif.part" "$tif"
  rm -rf "$work"
fi
ours="$build/examples/img_convert"
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT

. "$here/timing.sh"

ta=() tb=() tc=()
for _ in $(seq "$repeats"); do
  rm -f "$out/a.pdf"
  ta+=("$(run_ms "$ours" -q --all-pages "$tif" "$out/a.pdf")")
  tb+=("$(run_ms tiff2pdf -o "$out/b.pdf" "$tif")")
  tc+=("$(run_ms img2pdf -o "$out/c.pdf" "$tif")")
done
ma=$(printf '%s\n' "${ta[@]}" | median)
mb=$(printf '%s\n' "${tb[@]}" | median)
mc=$(printf '%s\n' "${tc[@]}" | median)
pages=$(pdfinfo "$out/a.pdf" | awk '/^Pages:/ {print $2}')
awk -v a="$ma" -v b="$mb" -v c="$mc" -v p="$pages" -v s="$(stat -c %s "$out/a.pdf")" \
  -v sb="$(stat -c %s "$out/b.pdf")" -v sc="$(stat -c %s "$out/c.pdf")" 'BEGIN {
  printf "100-page G4 TIFF to PDF: ours %d ms (%s pages, %d bytes)\n", a, p, s
  printf "  tiff2pdf %d ms (%d bytes)  ratio %.2f\n", b, sb, a / b
  printf "  img2pdf  %d ms (%d bytes)  ratio %.2f\n", c, sc, a / c
}'
