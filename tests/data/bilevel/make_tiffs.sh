#!/usr/bin/env bash
# Regenerates the small TIFF fixtures of the file-type tests with netpbm and
# libtiff-tools: one 32 x 16 bilevel page per compression (and a grey page
# for JPEG), little-endian, plus big-endian copies of two of them.
set -euo pipefail
cd "$(dirname "$0")"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
pbmmake -g 32 16 > "$work/page.pbm"
pnmtotiff -none "$work/page.pbm" > "$work/page.tif"
pgmramp -lr 32 16 > "$work/grey.pgm"
pnmtotiff -none "$work/grey.pgm" > "$work/grey.tif"
tiffcp -c none "$work/page.tif" none.tif
tiffcp -c g3 "$work/page.tif" g3.tif
tiffcp -c g3:2d "$work/page.tif" g3_2d.tif
tiffcp -c g4 "$work/page.tif" g4.tif
tiffcp -c lzw "$work/page.tif" lzw.tif
tiffcp -c packbits "$work/page.tif" packbits.tif
tiffcp -c zip "$work/page.tif" zip.tif
tiffcp -c jpeg "$work/grey.tif" jpeg.tif
tiffcp -B -c g4 "$work/page.tif" g4_be.tif
tiffcp -B -c lzw "$work/grey.tif" lzw_grey_be.tif
