#!/bin/bash
# Builds the TIFF reader's fixtures with the independent tools: small images
# of every layout, photometric and compression the reader handles. Run from
# anywhere; writes into this folder.
set -euo pipefail
cd "$(dirname "$0")"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# Deterministic 37x23 sources.
python3 - "$tmp" <<'PY'
import sys
d = sys.argv[1]
w, h = 37, 23
rgb = bytearray()
grey = bytearray()
bits = []
for y in range(h):
    row = []
    for x in range(w):
        rgb += bytes(((x * 7 + y * 3) & 255, (x * 5 + y * 11 + 40) & 255, ((x ^ y) * 9) & 255))
        grey.append((x * 7 + y * 5) * 255 // (36 * 7 + 22 * 5))
        row.append(1 if ((x // 3 + y // 2) % 3 == 0 or x == y) else 0)
    bits.append(row)
smooth = bytes(v for y in range(h) for x in range(w)
               for v in (x * 255 // 36, y * 255 // 22, (x + y) * 255 // 58))
open(d + '/smooth.ppm', 'wb').write(b'P6\n%d %d\n255\n' % (w, h) + smooth)
open(d + '/rgb.ppm', 'wb').write(b'P6\n%d %d\n255\n' % (w, h) + bytes(rgb))
open(d + '/grey.pgm', 'wb').write(b'P5\n%d %d\n255\n' % (w, h) + bytes(grey))
out = bytearray()
for row in bits:
    for x0 in range(0, w, 8):
        b = 0
        for k in range(8):
            if x0 + k < w and row[x0 + k]:
                b |= 0x80 >> k
        out.append(b)
open(d + '/bilevel.pbm', 'wb').write(b'P4\n%d %d\n' % (w, h) + bytes(out))
PY

c="convert -quiet"
$c "$tmp/rgb.ppm" -compress none rgb.tif
tiffcp -c none rgb.tif "$tmp/x.tif" && mv "$tmp/x.tif" rgb.tif
for spec in lzw lzw:2 packbits zip zip:2; do
  name=${spec/:/_p}
  tiffcp -c "$spec" rgb.tif "rgb_$name.tif"
done
tiffcp -c none -r 1 rgb.tif rgb_r1.tif
tiffcp -c lzw -r 16 rgb.tif rgb_r16_lzw.tif
tiffcp -c none -t -w 32 -l 16 rgb.tif rgb_tiled.tif
tiffcp -c zip -t -w 32 -l 16 rgb.tif rgb_tiled_zip.tif
tiffcp -c none -p separate rgb.tif rgb_planar.tif
tiffcp -c lzw:2 -p separate rgb.tif rgb_planar_lzw_p2.tif
tiffcp -c none -B rgb.tif rgb_be.tif
# JPEG pages from a smooth image, where decoders agree closely.
$c "$tmp/smooth.ppm" -compress none "$tmp/smooth.tif"
tiffcp -c jpeg "$tmp/smooth.tif" rgb_jpeg.tif
tiffcp -c jpeg -r 16 "$tmp/smooth.tif" rgb_jpeg_r16.tif
tiffcp -c lzw:2 -B rgb.tif rgb_be_lzw_p2.tif

$c "$tmp/bilevel.pbm" -compress none bilevel.tif
tiffcp -c none bilevel.tif "$tmp/x.tif" && mv "$tmp/x.tif" bilevel.tif
tiffcp -c none -f lsb2msb bilevel.tif bilevel_lsb.tif
tiffcp -c lzw -f lsb2msb bilevel.tif bilevel_lsb_lzw.tif
tiffcp -c packbits -f lsb2msb bilevel.tif bilevel_lsb_packbits.tif
for spec in g3 g3:fill g3:2d g4; do
  tiffcp -c "$spec" bilevel.tif "bilevel_${spec/:/_}.tif"
done
tiffcp -c g4 -r 8 bilevel.tif bilevel_g4_r8.tif
tiffcp -c g4 -t -w 16 -l 16 bilevel.tif bilevel_tiled_g4.tif
tiffcp -c g3:2d -r 8 -f lsb2msb bilevel.tif bilevel_g3_2d_r8_lsb.tif
cp bilevel.tif bilevel_white.tif
tiffset -s 262 0 bilevel_white.tif

for depth in 2 4 8 16; do
  $c "$tmp/grey.pgm" -depth $depth -compress none "grey$depth.tif"
done
tiffcp -c lzw:2 grey16.tif grey16_lzw_p2.tif
tiffcp -c zip:2 -B grey16.tif grey16_be_zip_p2.tif
tiffcp -c packbits grey4.tif grey4_packbits.tif
$c "$tmp/grey.pgm" -compress none -define tiff:photometric=min-is-white grey8_white.tif
# The tool complains about a tag it cannot set but writes the file.
$c "$tmp/grey.pgm" -compress none -define quantum:format=floating-point -depth 32 grey_float.tif ||
  test -s grey_float.tif
tiffcp -c none -B grey_float.tif grey_float_be.tif
$c "$tmp/rgb.ppm" -compress none -colors 16 -type palette palette.tif
tiffcp -c lzw palette.tif palette_lzw.tif
$c "$tmp/rgb.ppm" -compress none -depth 16 rgb16.tif
tiffcp -c zip:2 rgb16.tif rgb16_zip_p2.tif
$c "$tmp/rgb.ppm" -colorspace CMYK -compress none cmyk.tif
tiffcp -c lzw cmyk.tif cmyk_lzw.tif

# Three pages.
tiffcp grey8.tif rgb_lzw.tif palette.tif three_pages.tif

# Hand-built files the tools do not make: YCbCr at three subsamplings, a
# CIELab page and a two-page file with a page index and a broken chain.
python3 - <<'PY'
import struct
w, h = 37, 23
def rgb_at(x, y):
    return ((x * 7 + y * 3) & 255, (x * 5 + y * 11 + 40) & 255, ((x ^ y) * 9) & 255)
def clamp(v):
    return max(0, min(255, int(round(v))))
def ycc(r, g, b):
    y = 0.299 * r + 0.587 * g + 0.114 * b
    return y, -0.168736 * r - 0.331264 * g + 0.5 * b + 128, 0.5 * r - 0.418688 * g - 0.081312 * b + 128
def tiff(entries, data, name):
    # entries: (tag, type, count, value bytes or int); data placed after the IFD.
    n = len(entries)
    ifd_at = 8
    extra_at = ifd_at + 2 + 12 * n + 4
    extra = bytearray()
    body = bytearray()
    fixed = []
    for tag, typ, count, val in sorted(entries):
        if isinstance(val, bytes) and len(val) > 4:
            fixed.append((tag, typ, count, struct.pack('<I', extra_at + len(extra))))
            extra += val
            if len(extra) % 2: extra += b'\0'
        elif isinstance(val, bytes):
            fixed.append((tag, typ, count, val.ljust(4, b'\0')))
        else:
            fixed.append((tag, typ, count, val))
    data_at = extra_at + len(extra)
    out = bytearray(b'II*\0' + struct.pack('<I', ifd_at) + struct.pack('<H', n))
    for tag, typ, count, val in fixed:
        if val == 'DATA':
            val = struct.pack('<I', data_at)
        elif isinstance(val, int):
            val = struct.pack('<H', val) + b'\0\0' if typ == 3 else struct.pack('<I', val)
        out += struct.pack('<HHI', tag, typ, count) + val
    out += b'\0\0\0\0' + extra + data
    open(name, 'wb').write(out)
for sh, sv in ((1, 1), (2, 1), (2, 2)):
    data = bytearray()
    for by in range(0, h, sv):
        for bx in range(0, w, sh):
            ys, cbs, crs = [], [], []
            for j in range(sv):
                for i in range(sh):
                    x, y = min(bx + i, w - 1), min(by + j, h - 1)
                    yy, cb, cr = ycc(*rgb_at(x, y))
                    ys.append(clamp(yy)); cbs.append(cb); crs.append(cr)
            data += bytes(ys) + bytes((clamp(sum(cbs) / len(cbs)), clamp(sum(crs) / len(crs))))
    tiff([(256, 3, 1, w), (257, 3, 1, h), (258, 3, 3, struct.pack('<HHH', 8, 8, 8)), (259, 3, 1, 1),
          (262, 3, 1, 6), (273, 4, 1, 'DATA'), (277, 3, 1, 3), (278, 3, 1, h), (279, 4, 1, len(data)),
          (284, 3, 1, 1), (530, 3, 2, struct.pack('<HH', sh, sv)),
          (532, 5, 6, struct.pack('<12I', 0, 1, 255, 1, 128, 1, 255, 1, 128, 1, 255, 1))],
         bytes(data), 'ycbcr_%dx%d.tif' % (sh, sv))
# CIELab: black, white, mid grey and a reddish and a bluish pixel.
lab = bytes((0, 0, 0, 255, 0, 0, 128, 0, 0, 136, 80, 60, 100, 20, 0x100 - 90))
tiff([(256, 3, 1, 5), (257, 3, 1, 1), (258, 3, 3, struct.pack('<HHH', 8, 8, 8)), (259, 3, 1, 1),
      (262, 3, 1, 8), (273, 4, 1, 'DATA'), (277, 3, 1, 3), (278, 3, 1, 1), (279, 4, 1, len(lab))],
     lab, 'lab.tif')

# Page index: header, index block (signature, 2 pages, 2 slots), two grey
# pages whose first IFD does not link to the second.
def grey_page(seed):
    return bytes(((x * 3 + y * seed) & 255) for y in range(h) for x in range(w))
def ifd(data_at, count_next):
    e = [(256, 3, 1, w), (257, 3, 1, h), (258, 3, 1, 8), (259, 3, 1, 1), (262, 3, 1, 1),
         (273, 4, 1, data_at), (277, 3, 1, 1), (278, 3, 1, h), (279, 4, 1, w * h)]
    out = struct.pack('<H', len(e))
    for tag, typ, count, val in e:
        out += struct.pack('<HHI', tag, typ, count) + (struct.pack('<HH', val, 0) if typ == 3 else struct.pack('<I', val))
    return out + struct.pack('<I', count_next)
pages = [grey_page(5), grey_page(17)]
ifd_size = 2 + 9 * 12 + 4
index_at, first_ifd = 8, 28
second_ifd = first_ifd + ifd_size
data0 = second_ifd + ifd_size
data1 = data0 + w * h
out = bytearray(b'II*\0' + struct.pack('<I', first_ifd))
out += b'Vornlib\0' + struct.pack('<III', 2, first_ifd, second_ifd)
out += ifd(data0, 0) + ifd(data1, 0) + pages[0] + pages[1]
open('page_index.tif', 'wb').write(out)
# The second page alone, for the tools.
out = bytearray(b'II*\0' + struct.pack('<I', 8)) + ifd(8 + ifd_size, 0) + pages[1]
open('page_index_p1.tif', 'wb').write(out)
PY
echo "fixtures written"
