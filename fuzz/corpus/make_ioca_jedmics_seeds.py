#!/usr/bin/python3
# Hand-made seeds of the IOCA and JEDMICS fuzz targets: bare IOCA segments
# of each coding, a MO:DCA IM image, a page-table file and small JEDMICS
# files around Group 4 tiles coded by tiffcp. Run from the repository root.
import os, struct, subprocess, sys, tempfile
from PIL import Image, ImageDraw

out = os.path.join(os.path.dirname(os.path.abspath(__file__)))
tmp = tempfile.mkdtemp()

def picture(w, h):
    im = Image.new('1', (w, h), 1)
    d = ImageDraw.Draw(im)
    d.rectangle([w // 8, h // 6, w // 2, h // 2], fill=0)
    d.line([0, h - 1, w - 1, 0], fill=0)
    d.ellipse([w // 2, h // 4, w - 4, h - 4], outline=0)
    return im

def g4(im):
    a, b = os.path.join(tmp, 'a.tif'), os.path.join(tmp, 'b.tif')
    im.save(a)
    subprocess.check_call(['tiffcp', '-c', 'g4', '-r', str(im.size[1]), a, b])
    t = Image.open(b)
    off, cnt = t.tag_v2[273][0], t.tag_v2[279][0]
    return open(b, 'rb').read()[off:off + cnt]

def bare(w, h, comp, bits, data, dpi=300):
    b = bytes([0x70, 0, 0x91, 1, 0xFF, 0x94, 9, 0]) + struct.pack('>HHHH', dpi * 10, dpi * 10, w, h)
    b += bytes([0x95, 3, comp, 1, 0, 0x96, 1, bits])
    for i in range(0, len(data), 3000):
        piece = data[i:i + 3000]
        b += bytes([0xFE, 0x92]) + struct.pack('>H', len(piece)) + piece
    return b + bytes([0x93, 0, 0x71, 0])

def field(ident, data=b''):
    return b'\x5a' + struct.pack('>H', 8 + len(data)) + ident.to_bytes(3, 'big') + b'\0\0\0' + data

def write(name, data):
    open(os.path.join(out, name), 'wb').write(data)

im = picture(97, 41)
rows = bytes(~b & 0xFF for b in im.tobytes())  # IOCA: 1 bits black
os.makedirs(os.path.join(out, 'ioca'), exist_ok=True)
write('ioca/none.ica', bare(97, 41, 0x03, 1, rows))
write('ioca/inverted.ica', bare(97, 41, 0x06, 1, im.tobytes()))
write('ioca/g4.ica', bare(97, 41, 0x82, 1, g4(im)))
write('ioca/g4_as_g3.ica', bare(97, 41, 0x01, 1, g4(im)))
write('ioca/abic.ica', bare(97, 41, 0x0A, 8, b'\x55' * 40))
grey = bytes((x * 5 + y * 3) & 255 for y in range(9) for x in range(13))
write('ioca/grey.ica', bare(13, 9, 0x03, 8, grey))
planes = bytes((x + k * 40 + y) & 255 for k in range(4) for y in range(5) for x in range(6))
write('ioca/cmyk.ica', bare(6, 5, 0x03, 32, planes))
doc = field(0xD3A8A8, b'\x40' * 8) + field(0xD3A8AF) + field(0xD3EEFB, bare(97, 41, 0x03, 1, rows)[:200])
doc += field(0xD3EEFB, bare(97, 41, 0x03, 1, rows)[200:]) + field(0xD3A9AF)
doc += field(0xD3A8AF) + field(0xD3A87B)
doc += field(0xD3A67B, struct.pack('>HHHHHH', 0, 3000, 3000, 20, 6, 0))
doc += field(0xD3AC7B, struct.pack('>HHHH', 0, 0, 0xFFFF, 3)) + field(0xD3EE7B, b'\xff' * 9)
doc += field(0xD3AC7B, struct.pack('>HHHH', 9, 4, 5, 2)) + field(0xD3EE7B, b'\xf8\xf8')
doc += field(0xD3A97B) + field(0xD3A9AF) + field(0xD3A9A8, b'\xff' * 8)
write('ioca/two_pages.mca', doc)
table = bytearray(b'000' + b' ' * 60)
struct.pack_into('>I', table, 23, 64)
table += b'\0' * (64 - len(table)) + bare(97, 41, 0x03, 1, rows)
write('ioca/table.ica', bytes(table))

os.makedirs(os.path.join(out, 'jedmics'), exist_ok=True)
def jedmics(w, h, dpi):
    img = picture(w, h)
    across, down = (w + 511) // 512, (h + 511) // 512
    code = []
    for ty in range(down):
        for tx in range(across):
            tile = Image.new('1', (512, 512), 1)
            tile.paste(img.crop((tx * 512, ty * 512, min(w, tx * 512 + 512), min(h, ty * 512 + 512))), (0, 0))
            code.append(g4(tile))
    n = len(code)
    head = bytearray(128)
    head[0] = 0x80
    struct.pack_into('<HH', head, 4, h, (w + 7) // 8)
    struct.pack_into('>I', head, 8, 128 + 4 * n)
    head[12], head[29], head[36] = n, 1, 4
    struct.pack_into('>H', head, 38, dpi)
    index = b''.join(bytes([i, 0]) + struct.pack('>H', len(c)) for i, c in enumerate(code))
    return bytes(head) + index + b''.join(code)
write('jedmics/one.jed', jedmics(300, 200, 300))
write('jedmics/two.jed', jedmics(700, 90, 200))
