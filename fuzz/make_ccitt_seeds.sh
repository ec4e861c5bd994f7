#!/usr/bin/env bash
# Regenerates the seed corpora of the CCITT decoder fuzz targets from small
# pages coded by netpbm, ImageMagick and libtiff-tools. Each seed is the
# harness's five-byte prefix (compression index, width high and low byte,
# height - 1, flags) followed by the code.
set -euo pipefail
cd "$(dirname "$0")/corpus"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
python3 - "$work" <<'PY'
import random, sys
random.seed(7)
w, h = 40, 6
rows = []
for y in range(h):
    rows.append(bytes(random.getrandbits(8) if y % 2 else 0 for _ in range(5)))
open(sys.argv[1] + "/page.pbm", "wb").write(b"P4\n%d %d\n" % (w, h) + b"".join(rows))
PY
seed() {  # seed <dir> <name> <index> <flags> <file>
  mkdir -p "$1"
  { printf "\\x$(printf %02x "$3")\\x00\\x28\\x05\\x$(printf %02x "$4")"; cat "$5"; } > "$1/$2"
}
strip() {  # the single strip of a little-endian TIFF
  python3 - "$1" <<'PY'
import struct, sys
d = open(sys.argv[1], "rb").read()
ifd = struct.unpack_from("<I", d, 4)[0]
n = struct.unpack_from("<H", d, ifd)[0]
tags = {}
for i in range(n):
    tag, typ, cnt, val = struct.unpack_from("<HHII", d, ifd + 2 + 12 * i)
    if typ == 3 and cnt == 1: val &= 0xFFFF
    tags[tag] = val
sys.stdout.buffer.write(d[tags[273]:tags[273] + tags[279]])
PY
}
pbmtog3 -nofixedwidth "$work/page.pbm" > "$work/g3"
pbmtog3 -nofixedwidth -reversebits -align8 "$work/page.pbm" > "$work/g3r"
convert "$work/page.pbm" "group4:$work/g4"
pnmtotiff -none "$work/page.pbm" > "$work/page.tif" 2>/dev/null
tiffcp -c g3:2d "$work/page.tif" "$work/g32d.tif"; strip "$work/g32d.tif" > "$work/g32d"
tiffcp -c g4 "$work/page.tif" "$work/g4t.tif"; strip "$work/g4t.tif" > "$work/g4t"
tiffcp -c g3 "$work/page.tif" "$work/g3t.tif"; strip "$work/g3t.tif" > "$work/g3t"
seed ccitt_g3 eol_framed 1 0 "$work/g3"
seed ccitt_g3 reversed_aligned 1 6 "$work/g3r"
seed ccitt_g3 tiff_strip 2 1 "$work/g3t"
seed ccitt_g3 doubled 1 8 "$work/g3"
seed ccitt_g4 raw 0 0 "$work/g4"
seed ccitt_g4 tiff_strip 2 1 "$work/g4t"
seed ccitt_g4 short_call 0 96 "$work/g4"
seed ccitt_g3_2d tiff_strip 1 1 "$work/g32d"
seed ccitt_g3_2d stream 0 0 "$work/g32d"
seed ccitt_g3_2d first_rows_tagged 2 0 "$work/g32d"
