#!/usr/bin/env bash
# Makes the seed corpora of fuzz_png and fuzz_inflate with netpbm and zlib
# (through python3): small files of every colour type, interlaced or not, and
# deflate streams of every block kind, raw and wrapped.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
png=$here/png
inflate=$here/inflate
mkdir -p "$png" "$inflate"
pgmramp -lr 13 7 > "$tmp/grey.pgm"
ppmpat -gingham2 -color=red,blue 11 9 > "$tmp/two.ppm"
ppmpat -poles 17 10 > "$tmp/colour.ppm"
pnmtopng -force "$tmp/grey.pgm" > "$png/grey8.png"
pnmtopng -force -interlace "$tmp/grey.pgm" > "$png/grey8_interlaced.png"
pamdepth 65535 "$tmp/grey.pgm" | pnmtopng -force > "$png/grey16.png"
pgmtopbm -threshold "$tmp/grey.pgm" | pnmtopng -force > "$png/bilevel.png"
pnmtopng "$tmp/two.ppm" > "$png/palette.png"
pnmtopng -force -interlace "$tmp/colour.ppm" > "$png/rgb_interlaced.png"
pamdepth 65535 "$tmp/colour.ppm" | pnmtopng -force > "$png/rgb16.png"
pnmtopng -force -alpha="$tmp/grey.pgm" <(pamcut 0 0 13 7 "$tmp/colour.ppm") > "$png/rgba.png"
pnmtopng -transparent=red "$tmp/two.ppm" > "$png/palette_trns.png"
/usr/bin/python3 - "$inflate" <<'PY'
import sys, zlib, os
out = sys.argv[1]
text = b"the quick brown fox jumps over the lazy dog " * 20 + bytes(range(256))
def raw(data, level=6, strategy=zlib.Z_DEFAULT_STRATEGY):
    c = zlib.compressobj(level, zlib.DEFLATED, -15, 8, strategy)
    return c.compress(data) + c.flush()
seeds = {
    "stored": b"\x00" + raw(text[:300], 0),
    "fixed": b"\x00" + raw(b"abcabcabcabcabcabc" * 3, 9, zlib.Z_FIXED),
    "dynamic": b"\x00" + raw(text, 9),
    "wrapped": b"\x02" + zlib.compress(text, 6),
    "compress_rle": b"\xc5" + text[:500],
    "compress_huffman_wrapped": b"\x83" + text[:200],
    "compress_default": b"\x19" + text + b"\x07\x55\x21\x80",
}
for name, data in seeds.items():
    with open(os.path.join(out, name), "wb") as f:
        f.write(data)
PY
