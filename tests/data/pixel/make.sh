#!/bin/sh
# Makes the 13x7 sources (and a 70x37 bilevel one) of the geometry tests and the expected results of
# flip, flop, the three right-angle turns and negation with ImageMagick.
# Run from this folder; needs python3 and imagemagick (its own convert).
set -e
CONVERT=/usr/bin/convert
python3 - <<'PY'
W, H = 13, 7
def grey(x, y): return (x * 37 + y * 91 + (x * y) % 5 * 13) % 256
with open("bw.pbm", "wb") as f:
    f.write(b"P4\n%d %d\n" % (W, H))
    for y in range(H):
        bits = [1 if (x * 3 + y * 5) % 7 < 3 or x == 0 else 0 for x in range(W)]
        row = bytearray((W + 7) // 8)
        for x, b in enumerate(bits):
            if b: row[x // 8] |= 0x80 >> (x % 8)
        f.write(row)
with open("g16.pgm", "wb") as f:
    f.write(b"P5\n%d %d\n255\n" % (W, H))
    f.write(bytes((grey(x, y) % 16) * 17 for y in range(H) for x in range(W)))
with open("g256.pgm", "wb") as f:
    f.write(b"P5\n%d %d\n255\n" % (W, H))
    f.write(bytes(grey(x, y) for y in range(H) for x in range(W)))
with open("rgb.ppm", "wb") as f:
    f.write(b"P6\n%d %d\n255\n" % (W, H))
    f.write(bytes(v for y in range(H) for x in range(W)
                  for v in (grey(x, y), (x * 19 + 7) % 256, (y * 41 + x * 3) % 256)))
# 70 x 37: crosses the 8 x 8 bit blocks and 64-pixel words of the turns.
W, H = 70, 37
with open("bw70.pbm", "wb") as f:
    f.write(b"P4\n%d %d\n" % (W, H))
    for y in range(H):
        row = bytearray((W + 7) // 8)
        for x in range(W):
            if (x * 7 + y * 13 + (x * y) % 11) % 5 < 2:
                row[x // 8] |= 0x80 >> (x % 8)
        f.write(row)
PY
for src in bw.pbm bw70.pbm g16.pgm g256.pgm rgb.ppm; do
  base=${src%.*}
  ext=${src#*.}
  $CONVERT $src -flip $base.flip.$ext
  $CONVERT $src -flop $base.flop.$ext
  $CONVERT $src -rotate 90 $base.r90.$ext
  $CONVERT $src -rotate 180 $base.r180.$ext
  $CONVERT $src -rotate 270 $base.r270.$ext
  $CONVERT $src -negate $base.negate.$ext
done
