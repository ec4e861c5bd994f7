#!/bin/sh
# Wraps the T.4 one-dimensional code that pbmtog3 makes of a PBM image in a
# WinFax header: 128 bytes, 0B 23 at 0, the width (16-bit little-endian) at
# 3, the height at 5, zeros elsewhere; the code follows least significant
# bit first. Usage: make_winfax.sh in.pbm out.fxs
set -eu
in=$1
out=$2
size=$(pnmfile "$in" | sed -n 's/.* \([0-9][0-9]*\) by \([0-9][0-9]*\).*/\1 \2/p')
width=${size% *}
height=${size#* }
byte() { printf "\\$(printf '%03o' "$1")"; }
{
  byte 11; byte 35; byte 0
  byte $((width & 255)); byte $((width >> 8))
  byte $((height & 255)); byte $((height >> 8))
  head -c 121 /dev/zero
  pbmtog3 -nofixedwidth -reversebits "$in"
} > "$out"
