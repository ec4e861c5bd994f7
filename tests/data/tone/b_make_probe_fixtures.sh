#!/bin/sh
# Rebuilds the small files (b_*) that the second continuous-tone probe test
# accepts. Needs netpbm and dcmtk.
set -e
cd "$(dirname "$0")"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
pgmramp -lr 8 4 | pgmtoppm rgb:20/80/c0 > "$tmp/c.ppm"
pbmmake -g 9 3 > "$tmp/m.pbm"
ppmtoxpm < "$tmp/c.ppm" > b_probe.xpm
pbmtoxbm < "$tmp/m.pbm" > b_probe.xbm
pnmtoxwd < "$tmp/c.ppm" > b_probe.xwd
pnmtorast < "$tmp/c.ppm" > b_probe.ras
pamtotga -rgb < "$tmp/c.ppm" > b_probe.tga
pamtotga -cmap -norle < "$tmp/c.ppm" > b_probe_cmap.tga
ppmtopict < "$tmp/c.ppm" > b_probe.pict
ppmtobmp < "$tmp/c.ppm" > "$tmp/c.bmp"
img2dcm -q -i BMP "$tmp/c.bmp" b_probe.dcm
# The same data set bare: no preamble, no meta group, implicit little-endian.
dcmconv -q -F +ti b_probe.dcm b_probe_bare.dcm
