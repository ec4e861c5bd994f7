#!/usr/bin/env python3
# Small WMF and EMF seeds that use every record the players know, for
# fuzz/corpus/wmf and fuzz/corpus/emf (the others there are Inkscape's and
# libEMF's output).
import os
import struct
import sys

here = os.path.dirname(os.path.abspath(__file__))


def dib(w, h, bits):
    row = ((w * bits + 31) // 32) * 4
    table = (1 << bits) * 4 if bits <= 8 else 0
    head = struct.pack('<IiiHHIIiiII', 40, w, h, 1, bits, 0, row * h, 0, 0, 0, 0)
    pal = b''.join(struct.pack('<BBBB', i * 40 & 255, i * 90 & 255, i * 20 & 255, 0) for i in range(table // 4))
    pix = bytes((x * 37 + y * 11) & 255 for y in range(h) for x in range(row))
    return head + pal + pix


def wmf(records, frame=(0, 0, 64, 48), objects=8):
    body = b''
    big = 0
    for fn, data in records + [(0, b'')]:
        if len(data) % 2:
            data += b'\0'
        body += struct.pack('<IH', 3 + len(data) // 2, fn) + data
        big = max(big, 3 + len(data) // 2)
    head = struct.pack('<IHhhhhHI', 0x9AC6CDD7, 0, *frame, 96, 0)
    s = 0
    for i in range(0, 20, 2):
        s ^= struct.unpack('<H', head[i:i + 2])[0]
    head += struct.pack('<H', s)
    meta = struct.pack('<HHHIHIH', 1, 9, 0x300, (18 + len(body)) // 2, objects, big, 0)
    return head + meta + body


def w(*v):
    return struct.pack('<%dh' % len(v), *v)


wmf_all = [
    (0x020B, w(0, 0)), (0x020C, w(480, 640)), (0x0102, w(1)), (0x0104, w(13)), (0x0106, w(2)),
    (0x012E, w(24)), (0x0201, w(0x00FF, 0)), (0x0209, w(0, 0x00FF)),
    (0x02FA, w(0, 20, 0, 0x0000, 0x0080)), (0x012D, w(0)),
    (0x02FC, w(0, 0x00FF, 0x0000, 0)), (0x012D, w(1)), (0x02FC, w(2, 0x7F00, 0x0000, 3)),
    (0x02FB, w(-80, 0, 0, 0, 700) + bytes([1, 1, 0, 0, 0, 0, 0, 0]) + b'Arial'.ljust(32, b'\0')), (0x012D, w(3)),
    (0x00F7, w(0x300, 2) + bytes([255, 0, 0, 0, 0, 0, 255, 0])), (0x0234, w(4)), (0x0035, b''),
    (0x0142, w(0, 0) + dib(8, 8, 1)), (0x012D, w(5)),
    (0x0214, w(10, 10)), (0x0213, w(400, 600)),
    (0x0324, w(4, 10, 10, 300, 20, 200, 300, 10, 10)), (0x0325, w(3, 0, 0, 600, 100, 30, 400)),
    (0x0538, w(2, 3, 3, 10, 10, 100, 10, 50, 90, 200, 200, 300, 200, 250, 300)),
    (0x0418, w(300, 600, 200, 400)), (0x041B, w(100, 200, 20, 30)), (0x061C, w(40, 40, 450, 630, 300, 400)),
    (0x0817, w(100, 0, 0, 300, 400, 300, 0, 0)), (0x081A, w(100, 600, 0, 300, 470, 630, 300, 400)),
    (0x0830, w(0, 0, 300, 300, 460, 300, 300, 10)), (0x041F, w(0, 0xFF, 5, 5)), (0x0419, w(0, 0, 250, 500)),
    (0x0521, w(5) + b'Hello\0' + w(200, 20)),
    (0x0A32, w(300, 20, 5, 4, 10, 250, 300, 350) + b'World\0' + w(40, 40, 40, 40, 40)),
    (0x062F, w(0x25, 10, 10, 600, 100, 4) + b'Text'),
    (0x061D, struct.pack('<I', 0x00F00021) + w(50, 50, 400, 500)),
    (0x0940, struct.pack('<I', 0x00CC0020) + w(0, 0, 8, 8, 100, 100) + dib(8, 8, 24)),
    (0x0B41, struct.pack('<I', 0x00CC0020) + w(6, 6, 0, 0, -80, 80, 300, 300) + dib(6, 6, 4)),
    (0x0D33, w(0, 5, 0, 0, 0, 5, 5, 20, 500) + dib(5, 5, 8)),
    (0x0F43, struct.pack('<I', 0x00CC0020) + w(0, 4, 4, 0, 0, 120, 120, 350, 20) + dib(4, 4, 32)),
    (0x01F0, w(0)), (0x01F0, w(1)), (0x01F0, w(2)),
]


def emf(records, bounds=(0, 0, 63, 47)):
    body = b''
    for t, data in records + [(14, struct.pack('<III', 0, 16, 20))]:
        body += struct.pack('<II', t, 8 + len(data)) + data
    head = struct.pack('<II4i4iIIIIHH', 1, 108, *bounds, 0, 0, 1700, 1300, 0x464D4520, 0x10000,
                       108 + len(body), len(records) + 2, 8, 0)
    head += struct.pack('<IIIiiii', 0, 0, 0, 1024, 768, 320, 240)
    head = head.ljust(108, b'\0')
    return head + body


def i(*v):
    return struct.pack('<%dI' % len(v), *(x & 0xFFFFFFFF for x in v))


def f(*v):
    return struct.pack('<%df' % len(v), *v)


def emf_stretchdibits(x, y, w_, h_, d):
    width, height, bits = struct.unpack('<i', d[4:8])[0], struct.unpack('<i', d[8:12])[0], struct.unpack('<H', d[14:16])[0]
    rows = ((width * bits + 31) // 32) * 4 * abs(height)
    info, pixels = d[:len(d) - rows], d[len(d) - rows:]
    fixed = i(0, 0, 100, 100, x, y, 0, 0, width, abs(height), 80, len(info), 80 + len(info), len(pixels), 0,
              0x00CC0020, w_, h_)
    return 81, fixed + info + pixels


emf_all = [
    (17, i(8)), (9, i(640, 480)), (10, i(0, 0)), (11, i(64, 48)), (12, i(0, 0)),
    (18, i(1)), (19, i(2)), (20, i(13)), (22, i(24)), (24, i(0x0000FF)), (25, i(0xFFFFFF)),
    (38, i(1, 0, 20, 0, 0x800000)), (37, i(1)),
    (39, i(2, 0, 0x00A000, 0)), (37, i(2)), (39, i(3, 2, 0x0000A0, 5)),
    (95, i(4, 0, 0, 0, 0, 0x12200, 30, 0, 0x0000C0, 0, 0)), (37, i(4)),
    (82, i(5, -90, 0, 0, 0, 700) + bytes([0, 0, 0, 0, 0, 0, 0, 0]) + 'Arial'.encode('utf-16-le').ljust(64, b'\0') + bytes(256)),
    (37, i(5)),
    (49, i(6) + struct.pack('<HH', 0x300, 2) + bytes([255, 0, 0, 0, 0, 255, 0, 0])), (48, i(6)), (52, b''),
    (35, f(1, 0, 0, 1, 0, 0)), (36, f(1, 0, 0, 1, 5, 5) + i(2)),
    (27, i(10, 10)), (54, i(600, 400)),
    (3, i(0, 0, 0, 0, 3, 10, 10, 300, 30, 100, 300)), (4, i(0, 0, 0, 0, 3, 0, 0, 600, 100, 20, 470)),
    (2, i(0, 0, 0, 0, 4, 10, 400, 100, 300, 200, 470, 300, 400)), (5, i(0, 0, 0, 0, 3, 400, 10, 500, 200, 600, 30)),
    (6, i(0, 0, 0, 0, 2, 300, 300, 350, 250)),
    (7, i(0, 0, 0, 0, 2, 5, 2, 3, 10, 10, 50, 50, 60, 10, 70, 70, 90, 20)),
    (8, i(0, 0, 0, 0, 2, 6, 3, 3, 100, 100, 200, 100, 150, 200, 300, 300, 400, 300, 350, 400)),
    (42, i(400, 300, 600, 470)), (43, i(20, 20, 100, 80)), (44, i(200, 20, 300, 100, 30, 30)),
    (45, i(0, 0, 300, 300, 300, 150, 150, 0)), (46, i(300, 0, 600, 300, 600, 150, 450, 0)),
    (47, i(0, 200, 200, 400, 200, 300, 100, 200)), (15, i(5, 5, 0xFF)), (53, i(320, 240, 0, 0)),
    (85, i(0, 0, 0, 0, 4) + struct.pack('<8h', 10, 10, 50, 0, 90, 40, 130, 10)),
    (86, i(0, 0, 0, 0, 3) + struct.pack('<6h', 500, 10, 630, 10, 560, 90)),
    (87, i(0, 0, 0, 0, 2) + struct.pack('<4h', 0, 470, 630, 470)),
    (88, i(0, 0, 0, 0, 3) + struct.pack('<6h', 10, 200, 50, 300, 100, 200)),
    (89, i(0, 0, 0, 0, 2) + struct.pack('<4h', 200, 200, 250, 300)),
    (90, i(0, 0, 0, 0, 1, 2, 2) + struct.pack('<4h', 0, 0, 600, 400)),
    (91, i(0, 0, 0, 0, 1, 3, 3) + struct.pack('<6h', 300, 300, 400, 300, 350, 400)),
    (59, b''), (27, i(100, 100)), (54, i(200, 100)), (54, i(150, 200)), (61, b''), (60, b''), (63, b''),
    (59, b''), (27, i(300, 100)), (54, i(400, 200)), (60, b''), (66, b''), (62, b''),
    (59, b''), (27, i(0, 0)), (54, i(10, 10)), (68, b''),
    emf_stretchdibits(400, 100, 120, 90, dib(4, 4, 24)), emf_stretchdibits(100, 300, 60, -60, dib(4, 4, 32)),
    (76, i(0, 0, 0, 0, 50, 50, 100, 100, 0x00F00021) + bytes(92 - 36)),
    (77, i(0, 0, 0, 0, 150, 50, 100, 100, 0x00FB0A09) + bytes(100 - 36)),
    (84, i(0, 0, 100, 100, 1) + f(1, 1) + i(20, 300, 5, 76 + 8 + 4 * 0, 0, 0, 0, 0, 0, 0) + 'Hello'.encode('utf-16-le') + b'\0\0'),
    (83, i(0, 0, 100, 100, 1) + f(1, 1) + i(20, 400, 5, 84, 0, 0, 0, 0, 0, 96) + b'World\0\0\0' + i(40, 40, 40, 40, 40)),
    (40, i(1)), (40, i(2)), (40, i(4)), (40, i(5)), (37, i(0x80000007)), (37, i(0x80000000)),
]

with open(os.path.join(here, 'wmf', 'seed_all_records.wmf'), 'wb') as o:
    o.write(wmf(wmf_all))
with open(os.path.join(here, 'emf', 'seed_all_records.emf'), 'wb') as o:
    o.write(emf(emf_all))
