#!/bin/bash
# Whole-process conversions, ours (the img_convert example over the public
# interface) against the command-line tool doing the same work on the same
# file, run in turn (ours, theirs, ours, ...) on one core. Prints the median
# wall time of each and the ratio ours / theirs.
#   bench/whole_process.sh BUILD_DIR [INPUTS_DIR] [REPEATS] [CPU]
set -e
build=${1:?build directory (Release, with examples)}
inputs=${2:-/tmp/korv-bench-inputs}
repeats=${3:-7}
cpu=${4:-14}
here=$(cd "$(dirname "$0")" && pwd)
"$here/make_inputs.sh" "$inputs"
ours="$build/examples/img_convert"
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT

. "$here/timing.sh"

# case name, our command, their command (words as one string each).
compare() {
  local name=$1 a=$2 b=$3 ta=() tb=()
  for _ in $(seq "$repeats"); do
    ta+=("$(run_ms $a)")
    tb+=("$(run_ms $b)")
  done
  local ma mb
  ma=$(printf '%s\n' "${ta[@]}" | median)
  mb=$(printf '%s\n' "${tb[@]}" | median)
  awk -v n="$name" -v a="$ma" -v b="$mb" 'BEGIN {printf "%-34s ours %6d ms  peer %6d ms  ratio %.2f\n", n, a, b, a / b}'
}

compare "LZW TIFF to uncompressed TIFF" "$ours $inputs/photo-lzw.tif $out/a.tif" \
  "tiffcp -c none $inputs/photo-lzw.tif $out/b.tif"
compare "LZW+predictor TIFF to TIFF" "$ours $inputs/photo-lzw2.tif $out/a2.tif" \
  "tiffcp -c none $inputs/photo-lzw2.tif $out/b2.tif"
compare "G4 page to uncompressed TIFF" "$ours $inputs/text600-g4.tif $out/c.tif" \
  "tiffcp -c none $inputs/text600-g4.tif $out/d.tif"
compare "JPEG to BMP (djpeg)" "$ours $inputs/photo-base.jpg $out/e.bmp" \
  "djpeg -bmp -outfile $out/f.bmp $inputs/photo-base.jpg"
compare "progressive JPEG to BMP (djpeg)" "$ours $inputs/photo-prog.jpg $out/e2.bmp" \
  "djpeg -bmp -outfile $out/f2.bmp $inputs/photo-prog.jpg"
# The same with the peer's chroma upsampling as ours (each sample repeated).
compare "progressive JPEG to BMP (-nosmooth)" "$ours $inputs/photo-prog.jpg $out/e3.bmp" \
  "djpeg -nosmooth -bmp -outfile $out/f3.bmp $inputs/photo-prog.jpg"
# Equal file size: our default quality and 2x1 chroma sampling give 1.12 MB
# on the photo, as cjpeg's quality 50 at the same sampling does.
compare "photo TIFF to JPEG (cjpeg)" "$ours $inputs/photo-none.tif $out/g.jpg" \
  "cjpeg -quality 50 -sample 2x1 -outfile $out/h.jpg $inputs/photo.ppm"
compare "LZW TIFF to TIFF (vips copy)" "$ours $inputs/photo-lzw.tif $out/i.tif" \
  "vips copy $inputs/photo-lzw.tif $out/j.tif"
