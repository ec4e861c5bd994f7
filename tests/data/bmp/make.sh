#!/bin/sh
# Makes the BMP fixtures of the reader tests and, next to each, the pixels
# that ImageMagick reads from it (NAME.ppm). Needs imagemagick, netpbm and
# python3; the results are committed, so the tests need none of them.
set -eu
cd "$(dirname "$0")"
IM=/usr/bin/convert
PY=/usr/bin/python3
W=37
H=13
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# Sources: a colour gradient, a 16-colour and a 2-colour version of it.
$PY - "$tmp" $W $H <<'PY'
import sys
d, w, h = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
rows = []
for y in range(h):
    for x in range(w):
        rows += [(x * 7 + y * 3) % 256, (y * 19 + x) % 256, (x * y * 5) % 256]
open(d + "/rgb.ppm", "wb").write(b"P6 %d %d 255\n" % (w, h) + bytes(rows))
pal = [(0, 0, 0), (255, 255, 255), (200, 0, 0), (0, 160, 0), (0, 0, 220), (250, 250, 0),
       (0, 200, 200), (180, 0, 180), (90, 90, 90), (170, 170, 170), (255, 128, 0),
       (128, 64, 0), (0, 90, 40), (40, 0, 90), (255, 160, 200), (120, 200, 255)]
px = []
for y in range(h):
    for x in range(w):
        px += pal[(x // 3 + y * 5) % 16]
open(d + "/p16.ppm", "wb").write(b"P6 %d %d 255\n" % (w, h) + bytes(px))
bits = bytearray()
for y in range(h):
    row = [1 if (x * x + y * 3) % 7 < 3 else 0 for x in range(w)]
    row += [0] * (-w % 8)
    for i in range(0, len(row), 8):
        bits.append(sum(b << (7 - k) for k, b in enumerate(row[i:i + 8])))
open(d + "/bw.pbm", "wb").write(b"P4 %d %d\n" % (w, h) + bytes(bits))
PY

$IM "$tmp/bw.pbm" -type bilevel BMP3:im_1.bmp
ppmtobmp -bpp 1 "$tmp/bw.pbm" > nb_1.bmp 2>/dev/null
ppmtobmp -bpp 4 "$tmp/p16.ppm" > nb_4.bmp 2>/dev/null
ppmtobmp -os2 -bpp 4 "$tmp/p16.ppm" > nb_os2_4.bmp 2>/dev/null
$IM "$tmp/rgb.ppm" -colors 200 -compress none BMP3:im_8.bmp
$IM "$tmp/rgb.ppm" -colors 200 -compress RLE BMP3:im_rle8.bmp
ppmtobmp -bpp 8 "$tmp/p16.ppm" > nb_8.bmp 2>/dev/null
$IM "$tmp/rgb.ppm" -define bmp:subtype=RGB565 BMP:im_565.bmp
$IM "$tmp/rgb.ppm" -define bmp:subtype=RGB555 BMP:im_555.bmp
$IM "$tmp/rgb.ppm" BMP3:im_24.bmp
$IM "$tmp/rgb.ppm" BMP2:im_os2_24.bmp
ppmtobmp -bpp 24 "$tmp/rgb.ppm" > nb_24.bmp 2>/dev/null
ppmtobmp -os2 -bpp 24 "$tmp/rgb.ppm" > nb_os2_24.bmp 2>/dev/null
$IM "$tmp/p16.ppm" -type palette BMP:im_v5_4.bmp
$IM "$tmp/rgb.ppm" -colors 200 -type palette BMP:im_v5_8.bmp
$IM "$tmp/rgb.ppm" -alpha set -channel A -evaluate set 100% +channel -define bmp3:alpha=true \
    BMP3:im_32.bmp
$IM "$tmp/rgb.ppm" -alpha set -channel A -evaluate set 100% +channel BMP:im_v5_32.bmp

# Hand-built: RLE4 with runs, absolute runs and a delta; a top-down 24-bit file.
$PY - "$tmp" <<'PY'
import struct, sys
d = sys.argv[1]
def bmp(width, height, bits, compression, palette, data):
    off = 14 + 40 + len(palette)
    info = struct.pack("<IiiHHIIiiII", 40, width, height, 1, bits, compression, len(data),
                       2835, 2835, len(palette) // 4, 0)
    return b"BM" + struct.pack("<IHHI", off + len(data), 0, 0, off) + info + palette + data
pal = b"".join(bytes((b, g, r, 0)) for r, g, b in
               [(0, 0, 0), (255, 255, 255), (200, 0, 0), (0, 160, 0), (0, 0, 220), (250, 250, 0),
                (0, 200, 200), (180, 0, 180), (90, 90, 90), (170, 170, 170), (255, 128, 0),
                (128, 64, 0), (0, 90, 40), (40, 0, 90), (255, 160, 200), (120, 200, 255)])
# 11 x 6, rows bottom-up. Pixels that no code reaches are 0 for any reader
# only in the first row (the decoder keeps its row buffer between rows), so
# the gap of the delta lies there and every other row is written whole.
codes = bytearray()
codes += bytes((4, 0x12, 0, 2, 3, 0, 4, 0x45, 0, 0))  # row 5: 1,2,1,2, gap of 3, 4,5,4,5
codes += bytes((0, 5, 0x34, 0x56, 0x70, 0)) + bytes((6, 0x9A, 0, 0))  # row 4: absolute, run
codes += bytes((4, 0xFF, 7, 0xEE, 0, 0))             # row 3: 4 x 15, 7 x 14
codes += bytes((0, 11)) + bytes((0x12, 0x34, 0x56, 0x78, 0x9A, 0xB0)) + bytes((0, 0))  # row 2
codes += bytes((11, 0x33, 0, 0))                     # row 1: run of 3s
codes += bytes((0, 3, 0xCD, 0xE0, 8, 0x21))          # row 0: absolute 12,13,14, run 2,1..
codes += bytes((0, 1))                               # end of bitmap
open("hand_rle4.bmp", "wb").write(bmp(11, 6, 4, 2, pal, bytes(codes)))
# Top-down 24-bit, 5 x 3: a negative height.
rows = []
for y in range(3):
    row = bytes(v for x in range(5)
                for v in ((x * 40 + y) % 256, (y * 90) % 256, (x * 11 + 100) % 256))
    rows.append(row + b"\0" * (-len(row) % 4))
data = b"".join(rows)
open("hand_topdown_24.bmp", "wb").write(bmp(5, -3, 24, 0, b"", data))
PY

# V4 headers (108 bytes) from V5 files: the last 16 header bytes go.
$PY - <<'PY'
import struct
for src, dst in (("im_565.bmp", "v4_565.bmp"), ("im_v5_8.bmp", "v4_8.bmp")):
    b = open(src, "rb").read()
    off = struct.unpack_from("<I", b, 10)[0]
    v4 = bytearray(b[:14] + struct.pack("<I", 108) + b[18:14 + 108] + b[14 + 124:])
    struct.pack_into("<I", v4, 10, off - 16)
    struct.pack_into("<I", v4, 2, len(v4))
    open(dst, "wb").write(bytes(v4))
PY

for f in *.bmp; do
  $IM "$f" -depth 8 ppm:"${f%.bmp}.ppm"
done
