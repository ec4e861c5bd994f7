#!/bin/sh
# Builds the small detection fixtures in tests/data/detect/ with independent
# tools (netpbm, libtiff-tools, jbigkit-bin, libjpeg-turbo-progs, ImageMagick,
# GraphicsMagick, dcmtk, zip, python3-ezdxf, python3-pil). Formats no Debian
# tool writes are built from bytes in the detection test itself.
# Usage: sh tests/data/make-detect.sh   (from the repository root or anywhere)
set -eu
here=$(cd "$(dirname "$0")" && pwd)
out="$here/detect"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$out"
cd "$work"
export LC_ALL=C
IM=/usr/bin/convert      # ImageMagick's own, not a stand-in earlier on PATH
PY=/usr/bin/python3      # Debian's interpreter, with Debian's Python packages

# Sources: a 16x16 colour ramp and a 16x16 bilevel checker.
ppmmake rgb:20/80/c0 16 16 > flat.ppm
pgmramp -lr 16 16 | pgmtoppm rgb:ff/40/10 > ramp.ppm
pbmmake -gray 16 16 > gray.pbm

# TIFF in several compressions (the format code follows the compression).
pnmtotiff ramp.ppm > raw.tif
tiffcp -c none raw.tif "$out/none.tif"
tiffcp -c lzw raw.tif "$out/lzw.tif"
tiffcp -c packbits raw.tif "$out/packbits.tif"
pnmtotiff gray.pbm > bw.tif
tiffcp -c g4 bw.tif "$out/g4.tif"
tiffcp -c g3 bw.tif "$out/g3.tif"

# GIF plain and interlaced.
pamtogif ramp.ppm > "$out/plain.gif"
pamtogif -interlace ramp.ppm > "$out/interlaced.gif"

# BMP uncompressed and RLE8.
ppmtobmp ramp.ppm > "$out/plain.bmp"
$IM ramp.ppm -colors 16 -compress RLE BMP3:"$out/rle.bmp"

gm convert ramp.ppm eps:"$out/image.eps"
cjpeg -quality 80 ramp.ppm > "$out/image.jpg"
pnmtopng ramp.ppm > "$out/image.png"
$IM gray.pbm cal:"$out/image.cal"
$IM ramp.ppm dcx:"$out/image.dcx"
ppmtopcx ramp.ppm > "$out/image.pcx"
ppmtoilbm ramp.ppm > "$out/image.iff"
pbmtojbg -q gray.pbm "$out/image.jbg"
ppmtowinicon ramp.ppm > "$out/image.ico"
$IM ramp.ppm psd:"$out/image.psd"
pbmtogem gray.pbm > "$out/image.img"
ppmtoxpm ramp.ppm > "$out/image.xpm" 2>/dev/null
pbmtoxbm gray.pbm > "$out/image.xbm"
pnmtoxwd ramp.ppm > "$out/image.xwd"
pnmtorast ramp.ppm > "$out/image.ras"
ppmtopict ramp.ppm > "$out/image.pct"
pamtotga ramp.ppm > "$out/image.tga"
pbmtomacp gray.pbm > "$out/image.mac"
pbmtowbmp gray.pbm > "$out/image.wbm"
$PY -c "from PIL import Image; Image.open('gray.pbm').convert('1').save('$out/image.msp', 'MSP')"

# DICOM from a JPEG.
img2dcm "$out/image.jpg" "$out/image.dcm" >/dev/null

# DXF drawing.
$PY - "$out/drawing.dxf" <<'PYEOF'
import sys, ezdxf
doc = ezdxf.new("R12")
doc.modelspace().add_line((0, 0), (10, 5))
doc.saveas(sys.argv[1])
PYEOF

# Office Open XML and OpenDocument packages.
mkdir -p docx/_rels docx/word
cat > 'docx/[Content_Types].xml' <<'XML'
<?xml version="1.0" encoding="UTF-8"?>
<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types"><Default Extension="xml" ContentType="application/xml"/><Override PartName="/word/document.xml" ContentType="application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml"/></Types>
XML
cat > docx/word/document.xml <<'XML'
<?xml version="1.0" encoding="UTF-8"?>
<w:document xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main"><w:body><w:p><w:r><w:t>x</w:t></w:r></w:p></w:body></w:document>
XML
(cd docx && rm -f "$out/document.docx" && zip -q -X -r "$out/document.docx" '[Content_Types].xml' word)
mkdir -p odt
printf 'application/vnd.oasis.opendocument.text' > odt/mimetype
cat > odt/content.xml <<'XML'
<?xml version="1.0" encoding="UTF-8"?>
<office:document-content xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0" office:version="1.2"/>
XML
(cd odt && rm -f "$out/document.odt" && zip -q -X -0 "$out/document.odt" mimetype && zip -q -X "$out/document.odt" content.xml)

ls -l "$out"
