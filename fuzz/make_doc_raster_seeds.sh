#!/bin/sh
# Seed corpora of the CALS, PCX/DCX, MacPaint, MSP, WBMP and WinFax fuzz
# targets, made by independent tools from small bilevel and colour images.
# Usage: make_doc_raster_seeds.sh (from anywhere; writes fuzz/corpus/<name>/)
set -eu
here=$(cd "$(dirname "$0")" && pwd)
corpus=$here/corpus
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
convert=/usr/bin/convert
for d in cals pcx macpaint msp wbmp winfax; do mkdir -p "$corpus/$d"; done

printf 'P1\n12 5\n1 0 1 0 1 1 0 0 1 1 1 0\n0 0 0 0 0 0 0 0 0 0 0 0\n1 1 1 1 1 1 1 1 1 1 1 1\n0 1 1 0 1 0 0 1 0 1 1 0\n1 0 0 0 0 0 0 0 0 0 0 1\n' > "$work/a.pbm"
pbmmake -gray 40 9 > "$work/grey.pbm"
pbmmake -white 1728 3 > "$work/fax.pbm"
printf 'P3\n5 3\n255\n255 0 0 0 255 0 0 0 255 255 255 0 9 9 9\n0 0 0 255 255 255 10 20 30 40 50 60 70 80 90\n1 2 3 200 100 50 0 128 255 33 66 99 255 0 255\n' > "$work/c.ppm"

"$convert" "$work/a.pbm" -density 300 "cal:$corpus/cals/small.cal"
"$convert" "$work/grey.pbm" "cal:$corpus/cals/grey.cal"

ppmtopcx "$work/a.pbm" > "$corpus/pcx/bilevel.pcx" 2>/dev/null
ppmtopcx "$work/c.ppm" > "$corpus/pcx/planes.pcx" 2>/dev/null
ppmtopcx -packed "$work/c.ppm" > "$corpus/pcx/packed.pcx" 2>/dev/null
ppmtopcx -8bit "$work/c.ppm" > "$corpus/pcx/eight.pcx" 2>/dev/null
ppmtopcx -24bit "$work/c.ppm" > "$corpus/pcx/true.pcx" 2>/dev/null
"$convert" "$work/c.ppm" "$work/a.pbm" "DCX:$corpus/pcx/two.dcx"

pbmtomacp "$work/a.pbm" > "$corpus/macpaint/small.mac"
{ head -c 65 /dev/zero; printf 'PNTGMPNT'; head -c 55 /dev/zero; cat "$corpus/macpaint/small.mac"; } > "$corpus/macpaint/macbinary.mac"

/usr/bin/python3 -c 'import sys; from PIL import Image; Image.open(sys.argv[1]).save(sys.argv[2], "MSP")' "$work/a.pbm" "$corpus/msp/v1.msp"
# Version 2: header (checksum word at 24), row sizes, coded rows.
/usr/bin/python3 - "$corpus/msp/v2.msp" <<'PY'
import struct, sys
rows = [bytes([0, 2, 0xF0]), bytes([2, 0x81, 0x42]), bytes([0, 0]), bytes([5, 1, 2, 3, 4, 5])]
h = bytearray(b'LinS' + struct.pack('<HH', 16, len(rows)) + bytes(24))
x = 0
for i in range(0, 32, 2): x ^= h[i] | h[i + 1] << 8
h[24:26] = struct.pack('<H', x)
open(sys.argv[1], 'wb').write(bytes(h) + b''.join(struct.pack('<H', len(r)) for r in rows) + b''.join(rows))
PY

pbmtowbmp "$work/a.pbm" > "$corpus/wbmp/small.wbm"
pbmtowbmp "$work/grey.pbm" > "$corpus/wbmp/grey.wbm"

"$here/../tests/data/bilevel/make_winfax.sh" "$work/fax.pbm" "$corpus/winfax/white.fxs"
pnmcat -tb "$work/fax.pbm" "$(pbmmake -gray 1728 2 > "$work/g.pbm"; echo "$work/g.pbm")" > "$work/fax2.pbm"
"$here/../tests/data/bilevel/make_winfax.sh" "$work/fax2.pbm" "$corpus/winfax/grey.fxs"
