#!/bin/sh
# Makes the DICOM fixtures of the reader's tests in DIR: pydicom files,
# then dcmtk conversions of them, each with a dump of the pixel values it
# must decode to (<name>.raw, see make_dicom.py).
#   make_fixtures.sh DIR
set -e
dir=$1
here=$(dirname "$0")
py=/usr/bin/python3
$py "$here/make_dicom.py" make "$dir"
cd "$dir"
for f in *.dcm; do $py "$here/make_dicom.py" dump "$f" "${f%.dcm}.raw"; done
# Byte orders and VR forms: the values stay those of the source.
for s in u12 s16 rgb_odd u8_odd; do
  dcmconv -q +ti "$s.dcm" "$s.implicit.dcm" && cp "$s.raw" "$s.implicit.raw"
  dcmconv -q +tb "$s.dcm" "$s.big.dcm" && cp "$s.raw" "$s.big.raw"
done
# RLE: lossless, one segment per byte of a sample.
for s in u8_odd u16 s12 rgb_odd rgb_planar; do
  dcmcrle -q "$s.dcm" "$s.rle.dcm" && cp "$s.raw" "$s.rle.raw"
done
# JPEG lossless, first-order prediction: the source's values.
for s in u8_odd u12 u16 rgb_odd; do
  dcmcjpeg -q +e1 "$s.dcm" "$s.sv1.dcm" && cp "$s.raw" "$s.sv1.raw"
done
# JPEG lossy: what djpeg makes of the JPEG body (dcmtk's own decompression
# for 12-bit samples, which djpeg does not take).
for s in u8_odd rgb_odd; do
  for p in baseline extended; do
    dcmcjpeg -q "+e$(echo $p | cut -c1)" "$s.dcm" "$s.$p.dcm"
    $py "$here/make_dicom.py" djpeg "$s.$p.dcm" "$s.$p.raw"
  done
done
dcmcjpeg -q +ee u12.dcm u12.extended.dcm
dcmdjpeg -q u12.extended.dcm plain.dcm && $py "$here/make_dicom.py" dump plain.dcm u12.extended.raw
# A JPEG wrapped as it is: what djpeg makes of the same stream.
$py - <<'EOF'
import numpy as np
rng = np.random.default_rng(7)
y, x = np.mgrid[0:24, 0:40]
img = np.stack([x * 6, y * 10, (x + y) * 4], axis=2).astype(np.uint8)
img = (img + rng.integers(0, 20, size=img.shape)).clip(0, 255).astype(np.uint8)
with open("wrap.ppm", "wb") as f:
    f.write(b"P6\n40 24\n255\n" + img.tobytes())
EOF
cjpeg -quality 92 wrap.ppm > wrap.jpg
img2dcm -q wrap.jpg wrap.dcm
djpeg -dct int -nosmooth -pnm wrap.jpg > wrap.djpeg.ppm
rm -f plain.dcm
