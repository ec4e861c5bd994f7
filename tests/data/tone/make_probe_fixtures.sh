#!/bin/sh
# Rebuilds the small files that the continuous-tone probe tests accept.
# Needs netpbm, libjpeg-turbo-progs and imagemagick.
set -e
cd "$(dirname "$0")"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
/usr/bin/convert -size 16x16 gradient:red-blue "$tmp/c.ppm"
/usr/bin/convert -size 16x16 pattern:checkerboard -monochrome "$tmp/m.pbm"
pamtogif "$tmp/c.ppm" > probe_plain.gif
pamtogif -interlace -comment "made for the probe tests" "$tmp/c.ppm" > probe_interlaced.gif
cjpeg -quality 50 "$tmp/c.ppm" > probe.jpg
pnmtopng "$tmp/c.ppm" > probe.png
ppmtowinicon "$tmp/c.ppm" > probe.ico
ppmtoilbm "$tmp/c.ppm" > probe.iff
pbmtogem "$tmp/m.pbm" > probe.img
/usr/bin/convert "$tmp/c.ppm" psd:probe.psd
