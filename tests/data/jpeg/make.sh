#!/bin/sh
# Rebuilds the JPEG decoder fixtures: a 48x32 pattern encoded by cjpeg in
# each sampling layout, and the pixels djpeg (integer transform, no fancy
# upsampling) decodes from them. YCCK (Adobe transform 2) comes from ImageMagick, whose raw
# CMYK decode is the expected result.
# Each baseline fixture is also transcoded by jpegtran into progressive,
# arithmetic, progressive arithmetic and scripted-scan forms (scans_*.txt):
# the same coefficients, so they must decode to the same pixels.
# Needs libjpeg-turbo-progs, imagemagick and python3.
set -e
cd "$(dirname "$0")"
/usr/bin/python3 - <<'PY'
import math
w, h = 48, 32
out = bytearray(b"P6\n%d %d\n255\n" % (w, h))
seed = 12345
for y in range(h):
    for x in range(w):
        seed = (seed * 1103515245 + 12345) & 0x7fffffff
        n = (seed >> 16) % 24 - 12
        r = 128 + 100 * math.sin(x / 7.0) + n
        g = 128 + 90 * math.cos((x + y) / 9.0) - n
        b = 40 + 4 * y + (x % 8) * 6 + n
        out += bytes(max(0, min(255, int(v))) for v in (r, g, b))
open("source.ppm", "wb").write(out)
PY
enc() { name=$1; shift; cjpeg -quality 85 "$@" source.ppm > "$name.jpg"; }
enc grey -grayscale
enc grey_q50 -grayscale -quality 50
enc s444 -sample 1x1
enc s422 -sample 2x1
enc s420 -sample 2x2
enc s411 -sample 4x1
enc s440 -sample 1x2
enc s420_rst -sample 2x2 -restart 1
enc s444_rst -sample 1x1 -restart 5B
enc s420_arith -sample 2x2 -arithmetic
enc s444_arith_rst -sample 1x1 -arithmetic -restart 3B
for f in grey s444 s422 s420 s411 s440 s420_rst s444_rst s420_arith s444_arith_rst; do
  djpeg -dct int -nosmooth -pnm "$f.jpg" > "$f.pnm"
done
/usr/bin/convert source.ppm -colorspace CMYK -quality 90 ycck.jpg
/usr/bin/convert ycck.jpg -depth 8 cmyk:ycck.raw
rm -f source.ppm
for f in grey s444 s422 s420 s411 s440 s420_rst s444_rst; do
  case $f in *_rst) rst="-restart 2B" ;; *) rst="" ;; esac
  case $f in grey) script=scans_grey.txt ;; *) script=scans_colour.txt ;; esac
  jpegtran -progressive $rst "$f.jpg" > "${f}_prog.jpg"
  jpegtran -arithmetic $rst "$f.jpg" > "${f}_ari.jpg"
  jpegtran -progressive -arithmetic $rst "$f.jpg" > "${f}_progari.jpg"
  jpegtran -scans $script $rst "$f.jpg" > "${f}_scans.jpg"
  jpegtran -arithmetic -scans $script $rst "$f.jpg" > "${f}_scansari.jpg"
  [ $f = grey ] || jpegtran -scans scans_sequential.txt $rst "$f.jpg" > "${f}_seqscans.jpg"
done
# Four components: progressive and arithmetic forms of the YCCK file.
jpegtran -progressive ycck.jpg > ycck_prog.jpg
jpegtran -arithmetic ycck.jpg > ycck_ari.jpg
jpegtran -progressive -arithmetic ycck.jpg > ycck_progari.jpg
