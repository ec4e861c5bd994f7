#!/usr/bin/python3
# Writes g4_64x32.bin: the bare CCITT Group 4 strip of a 64 x 32 image whose
# left half is black, taken from a TIFF that the imaging library of Python
# wrote (one strip, FillOrder 1). The library writes bilevel TIFFs as
# BlackIsZero, whose coded "white" runs are black pixels, so the image is
# handed over inverted: the strip then codes the left half as black runs.
import io
from PIL import Image
im = Image.new("1", (64, 32), 0)
for y in range(32):
    for x in range(32):
        im.putpixel((x, y), 1)
buf = io.BytesIO()
im.save(buf, "TIFF", compression="group4")
t = Image.open(io.BytesIO(buf.getvalue()))
assert t.tag_v2[262] == 1
off = t.tag_v2[273][0]
cnt = t.tag_v2[279][0]
open("g4_64x32.bin", "wb").write(buf.getvalue()[off:off + cnt])
