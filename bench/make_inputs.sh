#!/bin/sh
# Makes the real-world inputs of the benchmarks in $1 (default
# /tmp/korv-bench-inputs) with Debian tools: an A4 text page typeset by groff
# and rendered by pdftoppm at 300 and 600 dpi, a scanned-looking noisy copy
# of the 300-dpi page, and a 4000 x 3000 collage of the photographs that ship
# with Debian packages; then each one in the encodings the benchmarks read.
# Nothing here is committed: the files are made again when missing.
set -e
out=${1:-/tmp/korv-bench-inputs}
mkdir -p "$out"
cd "$out"
[ -f done ] && exit 0
PY=/usr/bin/python3

# Text page: the bash manual typeset by groff (page 3, dense body text).
zcat /usr/share/man/man1/bash.1.gz | groff -man -Tps -dpaper=a4 -P-pa4 > page.ps
ps2pdf -sPAPERSIZE=a4 page.ps page.pdf
for dpi in 300 600; do
  pdftoppm -r $dpi -mono -f 3 -l 3 page.pdf text$dpi   # text$dpi-1.pbm (or -01)
  mv text$dpi-*3.pbm text$dpi.pbm
  pnmtotiff -g4 -rowsperstrip 1000000 text$dpi.pbm > text$dpi-g4.tif 2>/dev/null
  tiffcp -c zip -r 1000000 text$dpi-g4.tif text$dpi-zip.tif
done

# Noisy page: the 300-dpi page in grey with film grain and speckle, thresholded
# and error-diffused as a scanner's bilevel mode would.
$PY - <<'PYEOF'
from PIL import Image, ImageFilter
import random
random.seed(7)
im = Image.open("text300.pbm").convert("L").filter(ImageFilter.GaussianBlur(0.8))
w, h = im.size
px = im.load()
noise = Image.effect_noise((w, h), 40)
im = Image.blend(im, noise, 0.18)
im = im.point(lambda v: min(255, v + 20)).convert("1")  # Floyd-Steinberg
pp = im.load()
for _ in range(w * h // 400):
    pp[random.randrange(w), random.randrange(h)] = 0
im.save("noisy300.pbm")
PYEOF
pnmtotiff -g4 -rowsperstrip 1000000 noisy300.pbm > noisy300-g4.tif 2>/dev/null
tiffcp -c zip -r 1000000 noisy300-g4.tif noisy300-zip.tif

# Photo: 500 x 500 crops of the sample photographs, flipped and turned in
# turn, 8 across and 6 down.
$PY - <<'PYEOF'
from PIL import Image
srcs = ["/usr/share/matplotlib/mpl-data/sample_data/grace_hopper.jpg",
        "/usr/share/doc/libsixel-examples/examples/images/snake.jpg",
        "/usr/share/gtk-doc/html/libvips/owl.jpg"]
ims = [Image.open(s).convert("RGB") for s in srcs]
out = Image.new("RGB", (4000, 3000))
ops = [None, Image.FLIP_LEFT_RIGHT, Image.FLIP_TOP_BOTTOM, Image.ROTATE_180]
k = 0
for ty in range(6):
    for tx in range(8):
        im = ims[k % 3]
        w, h = im.size
        s = min(w, h)
        x0, y0 = (k * 37) % (w - s + 1), (k * 53) % (h - s + 1)
        tile = im.crop((x0, y0, x0 + s, y0 + s)).resize((500, 500), Image.LANCZOS)
        op = ops[(k // 3) % 4]
        if op is not None:
            tile = tile.transpose(op)
        out.paste(tile, (tx * 500, ty * 500))
        k += 1
out.save("photo.ppm")
PYEOF
pnmtotiff -rowsperstrip 8 photo.ppm > photo-none.tif 2>/dev/null
tiffcp -c lzw photo-none.tif photo-lzw.tif
tiffcp -c lzw:2 photo-none.tif photo-lzw2.tif
tiffcp -c zip photo-none.tif photo-zip.tif
cjpeg -quality 85 -sample 2x2 photo.ppm > photo-base.jpg
cjpeg -quality 85 -sample 2x2 -progressive photo.ppm > photo-prog.jpg
cjpeg -quality 85 -sample 2x2 -arithmetic photo.ppm > photo-arith.jpg
# Lossless (predictive process) by the reference codec.
jpeg -p -c photo.ppm photo-ll.jpg >/dev/null 2>&1
touch done
