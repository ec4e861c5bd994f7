#!/usr/bin/env bash
# Regenerates the seed corpus of the document-imaging fuzz target: small
# pages coded by netpbm's pbmtog3 and libtiff's tiffcp, wrapped in the
# headers of each format. Each seed is the harness's selector byte (format
# in the low nibble, page in the high one) followed by the file.
set -euo pipefail
cd "$(dirname "$0")/corpus"
out=docimaging
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
/usr/bin/python3 - "$work" <<'PY'
import random, sys
random.seed(3)
for name, (w, h) in {"a": (64, 12), "b": (45, 7)}.items():
    line = (w + 7) // 8
    rows = [bytes(random.getrandbits(8) if y % 3 else 0 for _ in range(line)) for y in range(h)]
    open(f"{sys.argv[1]}/{name}.pbm", "wb").write(b"P4\n%d %d\n" % (w, h) + b"".join(rows))
PY
for p in a b; do
  pbmtog3 -nofixedwidth "$work/$p.pbm" > "$work/$p.g3"
  pnmtotiff -miniswhite "$work/$p.pbm" > "$work/$p.tif" 2>/dev/null
  tiffcp -c g4 -r 1000 "$work/$p.tif" "$work/$p.g4.tif"
done
rm -rf "$out" && mkdir -p "$out"
/usr/bin/python3 - "$work" "$out" <<'PY'
import struct, sys
work, out = sys.argv[1], sys.argv[2]

def strip(path):
    d = open(path, "rb").read()
    ifd = struct.unpack_from("<I", d, 4)[0]
    tags = {}
    for i in range(struct.unpack_from("<H", d, ifd)[0]):
        tag, typ, _, val = struct.unpack_from("<HHII", d, ifd + 2 + 12 * i)
        tags[tag] = val & 0xFFFF if typ == 3 else val
    return d[tags[273]:tags[273] + tags[279]]

def rev(b):
    return bytes(int(f"{x:08b}"[::-1], 2) for x in b)

size = {"a": (64, 12), "b": (45, 7)}
g3 = {p: open(f"{work}/{p}.g3", "rb").read() for p in size}
g4 = {p: strip(f"{work}/{p}.g4.tif") for p in size}

def put(b, at, v, n, big=False):
    if len(b) < at + n:
        b.extend(bytes(at + n - len(b)))
    b[at:at + n] = v.to_bytes(n, "big" if big else "little")

def seed(name, selector, data):
    open(f"{out}/{name}", "wb").write(bytes([selector]) + bytes(data))

w, h = size["a"]
b = bytearray(128); b[0] = 0xBB; b[3] = 1; put(b, 4, 200, 2); put(b, 6, 100, 2)
put(b, 9, w, 2); put(b, 45, h, 2); seed("btr_t4", 0, b + g3["a"])
b = bytearray(b"\x27\x43\x31\x00"); put(b, 4, 1, 2); b.extend(bytes(18)); b[6] = 3
put(b, 8, h, 4); put(b, 12, w // 8, 4); put(b, 16, 200, 2); b[18] = 1; seed("imt_t6", 4, b + rev(g4["a"]))
b[6] = 1; b[18] = 0; seed("imt_t4", 4, b + g3["a"])
b = bytearray(b"\x2e\x4b\x46"); put(b, 12, w // 8, 2); put(b, 14, h, 2); b.extend(bytes(512 - len(b)))
seed("kfx", 5, b + rev(g4["a"]))
for coding, order, layout in ((2, 1, 0), (2, 0, 0), (0, 0, 0), (0, 0, 2)):
    b = bytearray(b"\xdc\xdc"); put(b, 6, h, 2); put(b, 8, w, 2); put(b, 12, coding, 1)
    put(b, 13, order, 1); put(b, 14, layout, 2); b.extend(bytes((150 if layout == 2 else 512) - len(b)))
    code = (g3["a"] if order == 1 else rev(g3["a"])) if coding == 2 else rev(g4["a"])
    b += code; b.extend(bytes(max(0, 512 - len(b))))
    seed(f"lsd_{coding}_{order}_{layout}", 6, b)

def mag(alt):
    b = bytearray(b"WTI"); b.extend(bytes(300 - 3))
    sa, ea = (167, 261) if alt else (155, 249)
    for i, p in enumerate("ab"):
        pw, ph = size[p]
        if i == 0:
            put(b, sa, pw, 2); put(b, sa + 2, ph, 2)
        else:
            hdr = len(b); b.extend(bytes(108)); put(b, hdr + 6, pw, 2); put(b, hdr + 8, ph, 2); ea = hdr + 100
        code = rev(g4[p]); put(b, ea, len(b), 4); put(b, ea + 4, len(code), 4); b += code
    return b
seed("mag", 7, mag(False)); seed("mag_p1", 0x17, mag(False)); seed("mag_alt", 7, mag(True))

def cod():
    b = bytearray(b"RSD"); b.extend(bytes(1293 - 3))
    for kind, p in ((3, "a"), (5, None), (3, "b")):
        data = bytearray(g4[p] if p else b"\x55" * 40); data.extend(bytes(max(0, 212 - len(data))))
        at = len(b); b.extend(bytes(447)); b[at:at + 3] = b"RSD"; put(b, at + 178, len(data), 4)
        put(b, at + 195, kind, 4)
        if p:
            put(b, at + 191, size[p][0], 2); put(b, at + 193, size[p][1], 2)
        put(b, at + 199, 300, 2); put(b, at + 201, 300, 2); b[at + 204] = 0x80
        b += data
        if kind == 5:
            b.extend(b"\x11" * 5)
    return b
seed("cod", 3, cod()); seed("cod_p1", 0x13, cod())

def ncr():
    b = bytearray()
    for coding, p, orient, code in ((4, "a", 6, g4["a"]), (3, "b", 8, rev(g3["b"]))):
        at = len(b); b.extend(b"NN" + bytes(10)); put(b, at + 12, 2, 2); b.extend(bytes(12))
        q = len(b); b.extend(bytes(74)); put(b, q, coding, 2); put(b, q + 36, len(code), 4)
        put(b, q + 44, size[p][0], 2); put(b, q + 48, size[p][1], 2); put(b, q + 52, orient, 2)
        put(b, q + 58, 1 if coding == 4 else 2, 2); put(b, q + 68, 200, 2); b += code
    return b
seed("ncr", 8, ncr()); seed("ncr_p1", 0x18, ncr())

def segment(p):
    pw, ph = size[p]
    b = bytearray(b"\x70\x00\x91\x01\xff\x94\x09\x00")
    for v in (2000, 2000, pw, ph):
        b += v.to_bytes(2, "big")
    b += b"\x95\x03\x82\x01\x00\x96\x01\x01\xfe\x92" + len(g4[p]).to_bytes(2, "big") + g4[p]
    return b + b"\x93\x00\x71\x00"
b = bytearray(b"\xc3\xc9\xc6"); b.extend(bytes(2123 - 3))
b += segment("a") + segment("b"); b.extend(b" " * 1803); b += segment("a")
seed("cif", 1, b); seed("cif_p2", 0x21, b)
segs = [segment("a"), segment("b")]
b = bytearray(88 + 8 * 3)
for i, s in enumerate(segs):
    put(b, 88 + 8 * i, len(b), 4, big=True); b += s
seed("cim", 2, b); seed("cim_p1", 0x12, b)
PY
ls "$out" | wc -l
