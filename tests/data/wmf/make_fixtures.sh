#!/usr/bin/env bash
# Metafiles for the WMF/EMF player tests, made by independent tools into
# the folder given ($1): SVG drawings (lines, fills, curves, text and an
# embedded image) exported by Inkscape as WMF, EMF and PNG at 1200 dpi, and
# EMF files written through the drawing calls of libEMF by emf_writer.cpp.
set -euo pipefail
out=${1:?usage: make_fixtures.sh OUTPUT_FOLDER}
here=$(cd "$(dirname "$0")" && pwd)
mkdir -p "$out"
cd "$out"

head='<svg xmlns="http://www.w3.org/2000/svg" xmlns:xlink="http://www.w3.org/1999/xlink" width="80" height="60" viewBox="0 0 80 60">
<rect x="0" y="0" width="80" height="60" fill="#ffffff"/>'
cat >lines.svg <<SVG
$head
<line x1="4" y1="6" x2="76" y2="6" stroke="#000000" stroke-width="2"/>
<line x1="4" y1="12" x2="76" y2="54" stroke="#d00000" stroke-width="3"/>
<polyline points="6,50 20,20 34,48 48,18 62,46" fill="none" stroke="#0040c0" stroke-width="1.5"/>
<line x1="70" y1="14" x2="70" y2="56" stroke="#008000" stroke-width="4"/>
</svg>
SVG
cat >fills.svg <<SVG
$head
<rect x="6" y="6" width="30" height="20" fill="#ff0000" stroke="#000080" stroke-width="2"/>
<circle cx="58" cy="18" r="12" fill="#00a000"/>
<ellipse cx="20" cy="44" rx="16" ry="9" fill="#f0c000" stroke="#000000" stroke-width="1"/>
<polygon points="44,54 60,32 76,54" fill="#4060ff"/>
<path d="M 40 36 h 14 v 14 h -14 z M 44 40 h 6 v 6 h -6 z" fill="#800080" fill-rule="evenodd"/>
</svg>
SVG
cat >curves.svg <<SVG
$head
<path d="M 6 50 C 10 4, 40 4, 44 50 Z" fill="#00a0a0" stroke="#000000" stroke-width="1.5"/>
<path d="M 48 10 C 80 10, 40 50, 76 50" fill="none" stroke="#c00000" stroke-width="3"/>
<path d="M 50 56 Q 62 30 74 56 Z" fill="#ffa000"/>
</svg>
SVG
cat >text.svg <<SVG
$head
<text x="4" y="24" font-family="Liberation Sans" font-size="18" fill="#000000">Abc</text>
<text x="4" y="52" font-family="Liberation Serif" font-size="22" font-weight="bold" fill="#0000c0">Xyz</text>
</svg>
SVG
# A 16 x 12 picture of four colour blocks, embedded as a PNG data URI.
/usr/bin/python3 - <<'PY'
import base64, struct, zlib
w, h = 16, 12
rows = b''
for y in range(h):
    rows += b'\0' + b''.join(bytes(((255, 0, 0) if x < 8 else (0, 0, 255)) if y < 6 else
                                   ((0, 160, 0) if x < 8 else (255, 200, 0))) for x in range(w))
def chunk(t, d): return struct.pack('>I', len(d)) + t + d + struct.pack('>I', zlib.crc32(t + d) & 0xffffffff)
png = b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', w, h, 8, 2, 0, 0, 0)) + \
      chunk(b'IDAT', zlib.compress(rows)) + chunk(b'IEND', b'')
open('block.b64', 'w').write(base64.b64encode(png).decode())
PY
cat >image.svg <<SVG
$head
<image x="8" y="6" width="48" height="36" preserveAspectRatio="none" style="image-rendering:pixelated" xlink:href="data:image/png;base64,$(cat block.b64)"/>
<rect x="60" y="40" width="14" height="14" fill="#000000"/>
</svg>
SVG

for s in lines fills curves text image; do
  for t in wmf emf; do
    inkscape "$s.svg" --export-filename="$s.$t" >/dev/null 2>&1
  done
  inkscape "$s.svg" --export-dpi=1200 --export-background=white --export-background-opacity=1 \
    --export-filename="$s.png" >/dev/null 2>&1
done

# EMF files written through libEMF's drawing calls, and the same pictures
# as SVG for Inkscape's PNG.
g++ -O1 -o emf_writer "$here/emf_writer.cpp" -I/usr/include/libEMF -lEMF
./emf_writer
for s in gdi_shapes gdi_text; do
  inkscape "$s.svg" --export-width="$(cat $s.width)" --export-height="$(cat $s.height)" \
    --export-background=white --export-background-opacity=1 --export-filename="$s.png" >/dev/null 2>&1
done
