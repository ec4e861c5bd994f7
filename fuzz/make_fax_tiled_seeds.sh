#!/usr/bin/env bash
# Regenerates the seed corpora of the raw fax and tiled decode fuzz targets
# from a small page coded by netpbm, ImageMagick and libtiff-tools. A fax
# seed is the harness's five-byte prefix (coding, width - 1 high and low
# byte, rows * 2 or 1 for "rows 0", flags: 1 reversed bits, 2 from a handle,
# 0x80 an edge width) followed by the code.
set -euo pipefail
cd "$(dirname "$0")/corpus"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
python3 - "$work" <<'PY'
import random, sys
random.seed(11)
w, h = 40, 6
rows = [bytes(random.getrandbits(8) if y % 2 else 0 for _ in range(5)) for y in range(h)]
open(sys.argv[1] + "/page.pbm", "wb").write(b"P4\n%d %d\n" % (w, h) + b"".join(rows))
w, h = 45, 37
px = bytes((x * 5 + y * 3) & 255 for y in range(h) for x in range(w))
open(sys.argv[1] + "/grey.pgm", "wb").write(b"P5\n%d %d\n255\n" % (w, h) + px)
rgb = bytes(v for y in range(h) for x in range(w) for v in (x * 5 & 255, y * 7 & 255, (x ^ y) & 255))
open(sys.argv[1] + "/rgb.ppm", "wb").write(b"P6\n%d %d\n255\n" % (w, h) + rgb)
PY
fax() {  # fax <name> <coding> <rows byte> <flags> <file>
  mkdir -p fax
  { printf "\\x$(printf %02x "$2")\\x00\\x27\\x$(printf %02x "$3")\\x$(printf %02x "$4")"; cat "$5"; } > "fax/$1"
}
strip() {  # the single strip of a little-endian TIFF
  python3 - "$1" <<'PY'
import struct, sys
d = open(sys.argv[1], "rb").read()
ifd = struct.unpack_from("<I", d, 4)[0]
tags = {}
for i in range(struct.unpack_from("<H", d, ifd)[0]):
    tag, typ, cnt, val = struct.unpack_from("<HHII", d, ifd + 2 + 12 * i)
    tags[tag] = val & 0xFFFF if typ == 3 and cnt == 1 else val
sys.stdout.buffer.write(d[tags[273]:tags[273] + tags[279]])
PY
}
pbmtog3 -nofixedwidth "$work/page.pbm" > "$work/g3"
pbmtog3 -nofixedwidth -reversebits -align8 "$work/page.pbm" > "$work/g3r"
convert "$work/page.pbm" "group4:$work/g4"
pnmtotiff -none "$work/page.pbm" > "$work/page.tif" 2>/dev/null
tiffcp -c g3:2d "$work/page.tif" "$work/2d.tif"
strip "$work/2d.tif" > "$work/g3_2d"
fax g3_eol_rows6 3 12 0 "$work/g3"
fax g3_rows0_handle 0 1 2 "$work/g3"
fax g3_reversed_aligned 3 12 1 "$work/g3r"
fax g3_2d 2 12 0 "$work/g3_2d"
fax g4_rows6 4 12 0 "$work/g4"
fax g4_rows0_handle 4 1 2 "$work/g4"
# No rows given and the widest width: the guessed height has no int.
fax edge_width_rows0 3 1 128 "$work/g3"

mkdir -p tiled
pnmtotiff -none "$work/grey.pgm" > "$work/grey.tif" 2>/dev/null
pnmtotiff -none "$work/rgb.ppm" > "$work/rgb.tif" 2>/dev/null
tiffcp -t -w 16 -l 16 -c g4 "$work/page.tif" tiled/bilevel_g4_16.tif
tiffcp -t -w 16 -l 16 -c none "$work/page.tif" tiled/bilevel_none_16.tif
tiffcp -t -w 16 -l 16 -c lzw "$work/grey.tif" tiled/grey_lzw_16.tif
tiffcp -t -w 32 -l 16 -c packbits "$work/rgb.tif" tiled/rgb_packbits_32x16.tif
tiffcp -t -w 16 -l 32 -c zip "$work/rgb.tif" tiled/rgb_zip_16x32.tif
tiffcp -t -w 16 -l 16 -c lzw "$work/grey.tif" "$work/rgb.tif" tiled/two_pages.tif
