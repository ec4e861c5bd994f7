#!/usr/bin/env python3
"""Rewrites the lut16 tags of rgb_lut16_lab.icc as lut8 tags: rgb_lut8_lab.icc.
In a lut8 the connection-space byte is the high byte of the v2 16-bit Lab
encoding, so tables and grid values are taken to 8 bits by rounding."""
import struct
import sys

def lut16_to_lut8(tag):
    inputs, outputs, grid = tag[8], tag[9], tag[10]
    matrix = tag[12:48]
    n, m = struct.unpack('>HH', tag[48:52])
    at = 52
    def words(count):
        nonlocal at
        vals = struct.unpack('>%dH' % count, tag[at:at + 2 * count])
        at += 2 * count
        return vals
    def resample(table):
        out = []
        for i in range(256):
            x = i * (len(table) - 1) / 255
            j = min(int(x), len(table) - 2)
            f = x - j
            v = table[j] + (table[j + 1] - table[j]) * f
            out.append(min(255, int(v / 257 + 0.5)))
        return bytes(out)
    ins = [words(n) for _ in range(inputs)]
    clut = words(grid ** inputs * outputs)
    outs = [words(m) for _ in range(outputs)]
    body = b'mft1' + b'\0' * 4 + bytes([inputs, outputs, grid, 0]) + matrix
    body += b''.join(resample(t) for t in ins)
    body += bytes(min(255, int(v / 257 + 0.5)) for v in clut)
    body += b''.join(resample(t) for t in outs)
    return body

def main(src, dst):
    d = open(src, 'rb').read()
    count = struct.unpack('>I', d[128:132])[0]
    tags = []
    for i in range(count):
        sig, off, size = struct.unpack('>4sII', d[132 + 12 * i:144 + 12 * i])
        data = d[off:off + size]
        if data[:4] == b'mft2':
            data = lut16_to_lut8(data)
        tags.append((sig, data))
    at = 132 + 12 * count
    table, blob = b'', b''
    for sig, data in tags:
        pad = (-len(data)) % 4
        table += struct.pack('>4sII', sig, at, len(data))
        blob += data + b'\0' * pad
        at += len(data) + pad
    out = bytearray(d[:128] + struct.pack('>I', count) + table + blob)
    out[0:4] = struct.pack('>I', len(out))
    out[84:100] = b'\0' * 16  # the profile ID no longer matches
    open(dst, 'wb').write(bytes(out))

if __name__ == '__main__':
    main(sys.argv[1] if len(sys.argv) > 1 else 'rgb_lut16_lab.icc',
         sys.argv[2] if len(sys.argv) > 2 else 'rgb_lut8_lab.icc')
