#!/bin/bash
# Lossless and JPEG-LS fixtures: small PNM sources with texture, edges and
# flat areas (which JPEG-LS codes in run mode), encoded by the reference
# JPEG codec `jpeg` (libjpeg-tools) and by libcharls through jls_tool.c.
# The expected pixels are the sources, or for near-lossless files the
# encoding library's own decode (*.ref.pnm).
set -e
cd "$(dirname "$0")"
tool=$(mktemp -d)/jls_tool
gcc -O1 -o "$tool" jls_tool.c -lcharls
/usr/bin/python3 - <<'PY'
import random, struct
random.seed(8)
W, H = 37, 29
def sample(x, y, c, maxval):
    if 8 <= x < 20 and 10 <= y < 22:
        return maxval * (c + 1) // 5                      # flat block
    v = (x * 9 + y * 5 + c * 40) * maxval // 600 + random.randint(0, maxval // 40 + 1)
    if y > 24:
        v = maxval - (x * maxval // W)                    # smooth ramp rows
    return max(0, min(maxval, v))
def write(name, maxval, ch):
    out = bytearray()
    for y in range(H):
        for x in range(W):
            for c in range(ch):
                v = sample(x, y, c, maxval)
                out += struct.pack('>H', v) if maxval > 255 else bytes([v])
    head = b'P6' if ch == 3 else b'P5'
    open(name, 'wb').write(head + b'\n%d %d\n%d\n' % (W, H, maxval) + bytes(out))
write('rgb8.ppm', 255, 3)
write('rgb12.ppm', 4095, 3)
write('rgb16.ppm', 65535, 3)
write('grey8.pgm', 255, 1)
write('grey12.pgm', 4095, 1)
write('grey16.pgm', 65535, 1)
# Columns alternating 0 and 32768: differences of 32768 (size category 16).
jump = bytearray()
for y in range(4):
    for x in range(16):
        jump += struct.pack('>H', 32768 if (x + y // 2) % 2 else 0)
open('jump16.pgm', 'wb').write(b'P5\n16 4\n65535\n' + bytes(jump))
PY
q() { jpeg "$@" > /dev/null 2>&1; }
# Predictive lossless (SOF3), RGB without colour transform.
for b in 8 12 16; do q -p -c -q 100 rgb$b.ppm ll-rgb$b.jpg; done
q -p -q 100 grey16.pgm ll-grey16.jpg
q -p -q 100 grey12.pgm ll-grey12.jpg
q -p -q 100 jump16.pgm ll-jump16.jpg
# Without -c the codec converts to YCbCr (chroma on the second DC table);
# its own decode is the reference.
q -p -q 100 rgb8.ppm ll-ycc8.jpg
q ll-ycc8.jpg ll-ycc8.ref.ppm
q -p -c -q 100 -z 37 rgb8.ppm ll-rgb8-restart.jpg
# JPEG-LS from the reference codec: scan-, line- and sample-interleaved.
for m in 0 1 2; do q -ls $m -c rgb8.ppm ls-rgb8-ilv$m.jpg; done
q -ls 1 -c rgb12.ppm ls-rgb12-ilv1.jpg
q -ls 0 grey16.pgm ls-grey16.jpg
q -ls 0 -z 5 grey8.pgm ls-grey8-restart.jpg
q -ls 0 -m 2 grey8.pgm ls-grey8-near2.jpg
q ls-grey8-near2.jpg ls-grey8-near2.ref.pnm
# JPEG-LS from libcharls.
"$tool" e grey8.pgm cl-grey8.jls 0 0
"$tool" e grey12.pgm cl-grey12.jls 0 0
for m in 0 1 2; do "$tool" e rgb8.ppm cl-rgb8-ilv$m.jls $m 0; done
"$tool" e rgb16.ppm cl-rgb16-ilv2.jls 2 0
"$tool" e grey8.pgm cl-grey8-near3.jls 0 3
"$tool" d cl-grey8-near3.jls cl-grey8-near3.ref.pnm
"$tool" e rgb8.ppm cl-rgb8-near1-ilv2.jls 2 1
"$tool" d cl-rgb8-near1-ilv2.jls cl-rgb8-near1-ilv2.ref.pnm
"$tool" e grey8.pgm cl-grey8-preset.jls 0 0 255 5 11 40 32
rm -rf "$(dirname "$tool")"
