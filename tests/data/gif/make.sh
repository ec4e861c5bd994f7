#!/bin/sh
# Makes the GIF fixtures of the reader tests and, next to each, the pixels
# that giftopnm reads from it (NAME.ppm). nb_* come from netpbm's pamtogif,
# im_* from ImageMagick (skipped when it is absent: the committed files stay).
# The results are committed, so the tests need none of these tools.
set -eu
cd "$(dirname "$0")"
IM=/usr/bin/convert
PY=/usr/bin/python3
W=37
H=13
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# Sources: 200 colours, 16 colours and 2 colours. Colour 5 of the first,
# #b9c7f0, is the one made transparent.
$PY - "$tmp" $W $H <<'PY'
import sys
d, w, h = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
def colour(i):
    return [(i * 37) % 256, (i * 91) % 256, (255 - i * 3) % 256]
def save(name, index):
    px = []
    for y in range(h):
        for x in range(w):
            px += colour(index(x, y))
    open(d + "/" + name, "wb").write(b"P6 %d %d 255\n" % (w, h) + bytes(px))
save("c200.ppm", lambda x, y: (x * 7 + y * 13) % 200)
save("c16.ppm", lambda x, y: (x // 2 + 3 * y) % 16)
save("c2.ppm", lambda x, y: 5 * ((x * x + y) % 3 == 0))
PY

expect() {  # the pixels giftopnm reads
  giftopnm "$1.gif" | ppmtoppm > "$1.ppm"
}

pamtogif "$tmp/c200.ppm" > nb_plain.gif
pamtogif -interlace "$tmp/c200.ppm" > nb_interlaced.gif
pamtogif -transparent=rgb:b9/c7/f0 "$tmp/c200.ppm" > nb_transparent.gif
pamtogif "$tmp/c16.ppm" > nb_16.gif
pamtogif -interlace "$tmp/c2.ppm" > nb_2.gif
for f in nb_plain nb_interlaced nb_transparent nb_16 nb_2; do expect $f; done

if [ -x "$IM" ]; then
  $IM "$tmp/c200.ppm" im_plain.gif
  $IM "$tmp/c200.ppm" -interlace GIF im_interlaced.gif
  $IM "$tmp/c200.ppm" -transparent '#b9c7f0' im_transparent.gif
  $IM "$tmp/c16.ppm" -interlace GIF im_16.gif
  for f in im_plain im_interlaced im_transparent im_16; do expect $f; done
fi
