#!/usr/bin/env bash
# Seeds of the PSD, Targa, Sun raster, ICO and Scitex fuzz targets, made by
# ImageMagick and netpbm from small test images (the CLP and Scitex seeds are
# built here byte by byte). Run from the repository's top folder.
set -euo pipefail
c=fuzz/corpus
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
mkdir -p $c/psd $c/tga $c/sunras $c/scitex $c/ico $c/clp
convert -size 13x7 gradient:red-blue "$tmp/rgb.ppm"
convert -size 13x7 gradient: "$tmp/grey.pgm"
convert "$tmp/rgb.ppm" -colors 5 -type palette "$tmp/few.ppm"
convert "$tmp/grey.pgm" -threshold 50% "$tmp/bw.pbm"
convert -size 16x16 gradient:green-yellow "$tmp/icon.ppm"
convert "$tmp/icon.ppm" -colors 2 "$tmp/icon2.ppm"
convert "$tmp/icon.ppm" -colors 9 "$tmp/icon9.ppm"
for z in none rle; do
  convert "$tmp/rgb.ppm" -compress $z $c/psd/rgb_$z.psd
  convert "$tmp/grey.pgm" -compress $z $c/psd/grey_$z.psd
  convert "$tmp/rgb.ppm" -colorspace cmyk -compress $z $c/psd/cmyk_$z.psd
  convert "$tmp/grey.pgm" -depth 16 -compress $z $c/psd/grey16_$z.psd
  convert "$tmp/few.ppm" -type palette -compress $z $c/psd/indexed_$z.psd
  convert "$tmp/bw.pbm" -compress $z $c/psd/bitmap_$z.psd
done
convert "$tmp/rgb.ppm" -colorspace lab $c/psd/lab.psd
pamtotga -rgb -norle "$tmp/rgb.ppm" > $c/tga/rgb.tga
pamtotga -rgb "$tmp/rgb.ppm" > $c/tga/rgb_rle.tga
pamtotga -cmap "$tmp/few.ppm" > $c/tga/cmap_rle.tga
pamtotga -cmap16 -norle "$tmp/few.ppm" > $c/tga/cmap16.tga
pamtotga -mono "$tmp/grey.pgm" > $c/tga/grey_rle.tga
convert "$tmp/rgb.ppm" -alpha on -compress rle $c/tga/rgba_rle.tga
convert "$tmp/rgb.ppm" -alpha on $c/tga/rgba.tga
pnmtorast -standard "$tmp/rgb.ppm" > $c/sunras/rgb.ras
pnmtorast -rle "$tmp/rgb.ppm" > $c/sunras/rgb_rle.ras
pnmtorast -rle "$tmp/few.ppm" > $c/sunras/map_rle.ras
pnmtorast -standard "$tmp/bw.pbm" > $c/sunras/bw.ras
convert "$tmp/rgb.ppm" sun:$c/sunras/im_rgb.ras
convert "$tmp/rgb.ppm" -alpha on sun:$c/sunras/im_rgba.ras
ppmtowinicon "$tmp/icon2.ppm" > $c/ico/bw.ico
ppmtowinicon "$tmp/icon9.ppm" > $c/ico/four.ico
ppmtowinicon "$tmp/icon.ppm" "$tmp/icon2.ppm" > $c/ico/two_pages.ico
convert "$tmp/icon.ppm" ico:$c/ico/im_32.ico
/usr/bin/python3 - "$c" <<'PY'
import struct, sys
c = sys.argv[1]
def dib(w, h, bits, palette, rows, rle=0):
    return struct.pack('<IiiHHIIiiII', 40, w, h, 1, bits, rle, len(rows), 2835, 2835,
                       len(palette) // 4, 0) + palette + rows
def clip(entries):
    b = struct.pack('<HH', 0xC350, len(entries))
    at = 4 + 89 * len(entries)
    for fmt, data in entries:
        b += struct.pack('<HII', fmt, len(data), at) + bytes(79)
        at += len(data)
    return b + b''.join(d for _, d in entries)
grey = b''.join(bytes([i, i, i, 0]) for i in range(256))
open(f'{c}/clp/bw.clp', 'wb').write(clip([(1, b'text'), (8, dib(8, 2, 1, bytes([255]*3 + [0] + [0]*4), bytes([0xF0,0,0,0,0x0F,0,0,0])))]))
open(f'{c}/clp/grey.clp', 'wb').write(clip([(8, dib(5, 3, 8, grey, bytes(range(24))))]))
open(f'{c}/clp/rle8.clp', 'wb').write(clip([(8, dib(5, 3, 8, grey, bytes([5,9,0,0,2,7,0,0,0,1]), 1))]))
open(f'{c}/clp/rgb.clp', 'wb').write(clip([(8, dib(3, 2, 24, b'', bytes(range(24))))]))
def sct(seps, w, h, data):
    b = bytearray(2048)
    b[80:82] = b'CT'
    b[1024] = 1; b[1025] = seps
    b[1028:1042] = b'+.10000000E+01'; b[1042:1056] = b'+.10000000E+01'
    b[1056:1068] = b'+%011d' % h; b[1068:1080] = b'+%011d' % w
    return bytes(b) + data
open(f'{c}/scitex/rgb.sct', 'wb').write(sct(3, 3, 2, bytes(range(24))))
open(f'{c}/scitex/cmyk.sct', 'wb').write(sct(4, 2, 2, bytes(range(32))))
open(f'{c}/scitex/grey.sct', 'wb').write(sct(1, 5, 2, bytes(range(12))))
PY
