#!/usr/bin/env python3
"""Writes the seed inputs of fuzz_dwg_entities: hand-built entity bodies of
several releases in the target's input layout (release selector, type, the
data and string stream lengths, then the three streams)."""
import os
import struct
import sys

RELEASES = {'R13': 0, 'R14': 1, '2000': 2, '2004': 3, '2007': 4, '2010': 5, '2013': 6, '2018': 7}


class Bits:
    def __init__(self, release):
        self.bits = []
        self.release = release

    def since(self, release):
        return RELEASES[self.release] >= RELEASES[release]

    def b(self, v):
        self.bits.append(1 if v else 0)

    def bb(self, v):
        self.b(v >> 1 & 1)
        self.b(v & 1)

    def rc(self, v):
        for i in range(7, -1, -1):
            self.b(v >> i & 1)

    def raw(self, data):
        for c in data:
            self.rc(c)

    def rd(self, d):
        self.raw(struct.pack('<d', d))

    def coded(self, v, wide):
        """A bit-coded short or long: 0 and bytes take a short form."""
        if v == 0:
            self.bb(2)
        elif v < 256:
            self.bb(1)
            self.rc(v)
        else:
            self.bb(0)
            self.raw(struct.pack(wide, v))

    def bs(self, v):
        self.coded(v, '<H')

    def bl(self, v):
        self.coded(v, '<I')

    def bd(self, d):
        if d == 0.0:
            self.bb(2)
        elif d == 1.0:
            self.bb(1)
        else:
            self.bb(0)
            self.rd(d)

    def bd3(self, p):
        for c in p:
            self.bd(c)

    def be(self, p):
        if self.since('2000'):
            if tuple(p) == (0, 0, 1):
                self.b(1)
                return
            self.b(0)
        self.bd3(p)

    def bt(self, t):
        if self.since('2000'):
            if t == 0:
                self.b(1)
                return
            self.b(0)
        self.bd(t)

    def h(self, code, value):
        raw = value.to_bytes((value.bit_length() + 7) // 8, 'big') if value else b''
        self.rc(code << 4 | len(raw))
        self.raw(raw)

    def tu(self, s):
        self.bs(len(s))
        for ch in s:
            self.raw(struct.pack('<H', ord(ch)))

    def tv(self, s):
        self.bs(len(s))
        self.raw(s.encode('latin-1'))

    def bytes(self):
        out = bytearray()
        for i in range(0, len(self.bits), 8):
            chunk = self.bits[i:i + 8] + [0] * (8 - len(self.bits[i:i + 8]))
            out.append(int(''.join(map(str, chunk)), 2))
        return bytes(out)


class Obj:
    def __init__(self, release):
        self.release = release
        self.data, self.strings, self.handles = Bits(release), Bits(release), Bits(release)

    def t(self, s):
        if self.data.since('2007'):
            self.strings.tu(s)
        else:
            self.data.tv(s)

    def encode(self, type_):
        d, s, h = self.data.bytes(), self.strings.bytes(), self.handles.bytes()
        return bytes([RELEASES[self.release]]) + struct.pack('<HHH', type_, len(d), len(s)) + d + s + h


def line():
    o = Obj('2000')
    o.data.b(1)
    o.data.rd(1)
    o.data.bb(3); o.data.rd(4)
    o.data.rd(2)
    o.data.bb(0)
    o.data.bt(0)
    o.data.be((0, 0, 1))
    return o.encode(19)


def lwpolyline():
    o = Obj('2010')
    o.data.bs(512 | 16 | 32 | 1024)
    o.data.bl(3)
    o.data.bl(3)
    o.data.bl(3)
    o.data.bl(3)
    o.data.rd(0); o.data.rd(0)
    for x, y in ((4, 0), (4, 3)):
        o.data.bb(3); o.data.rd(x)
        o.data.bb(3); o.data.rd(y)
    for bulge in (0, 1, 0):
        o.data.bd(bulge)
    for i in range(3):
        o.data.bl(i + 1)
    for i in range(3):
        o.data.bd(0.5); o.data.bd(0.5)
    return o.encode(77)


def hatch():
    o = Obj('2004')
    for v in (0, 0):
        o.data.bl(v)
    o.data.bd(0); o.data.bd(0); o.data.bl(0); o.data.bd(0); o.data.bl(0)
    o.t('')
    o.data.bd(0)
    o.data.bd3((0, 0, 1))
    o.t('ANSI31')
    o.data.b(0); o.data.b(1)
    o.data.bl(1)
    o.data.bl(1)
    o.data.bl(2)
    o.data.rc(1)
    for c in (-1, 0, 1, 0):
        o.data.rd(c)
    o.data.rc(2)
    o.data.rd(0); o.data.rd(0)
    o.data.bd(1); o.data.bd(0); o.data.bd(3.14159265358979); o.data.b(1)
    o.data.bl(1)
    o.data.bs(0); o.data.bs(1)
    o.data.bd(0.785398163397448); o.data.bd(1); o.data.b(0)
    o.data.bs(1)
    o.data.bd(0.785398163397448); o.data.bd(0); o.data.bd(0); o.data.bd(-0.1); o.data.bd(0.1)
    o.data.bs(2); o.data.bd(0.5); o.data.bd(-0.25)
    o.data.bl(0)
    o.handles.h(5, 0x90)
    return o.encode(78)


def mtext():
    o = Obj('2007')
    o.data.bd3((1, 2, 0)); o.data.bd3((0, 0, 1)); o.data.bd3((1, 0, 0))
    o.data.bd(40); o.data.bd(10); o.data.bd(2.5)
    o.data.bs(1); o.data.bs(1); o.data.bd(3); o.data.bd(20)
    o.t('one\\Ptwo')
    o.data.bs(1); o.data.bd(1); o.data.b(0)
    o.data.bl(0)
    o.handles.h(5, 0x11)
    return o.encode(44)


def spline():
    o = Obj('2013')
    o.data.bl(1); o.data.bl(0); o.data.bl(0)
    o.data.bl(2)
    o.data.b(0); o.data.b(0); o.data.b(0)
    o.data.bd(0); o.data.bd(0)
    o.data.bl(6); o.data.bl(3); o.data.b(0)
    for k in (0, 0, 0, 1, 1, 1):
        o.data.bd(k)
    for p in ((0, 0, 0), (1, 1, 0), (2, 0, 0)):
        o.data.bd3(p)
    return o.encode(36)


def insert():
    o = Obj('2004')
    o.data.bd3((5, 6, 0))
    o.data.bb(3)
    o.data.bd(0)
    o.data.bd3((0, 0, 1))
    o.data.b(1)
    o.data.bl(1)
    for code, value in ((5, 0x30), (3, 0x31), (3, 0x33)):
        o.handles.h(code, value)
    return o.encode(7)


def text():
    o = Obj('R14')
    o.data.bd(0)
    o.data.rd(1); o.data.rd(2); o.data.rd(5); o.data.rd(2)
    o.data.bd3((0, 0, 1))
    for v in (0, 0, 0.5, 2.5, 1):
        o.data.bd(v)
    o.t('Hello')
    o.data.bs(0); o.data.bs(1); o.data.bs(0)
    o.handles.h(5, 0x11)
    return o.encode(1)


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), 'corpus', 'dwg_entities')
    os.makedirs(out, exist_ok=True)
    for name, maker in (('line_2000', line), ('lwpolyline_2010', lwpolyline), ('hatch_2004', hatch),
                        ('mtext_2007', mtext), ('spline_2013', spline), ('insert_2004', insert),
                        ('text_r14', text)):
        with open(os.path.join(out, name + '.bin'), 'wb') as f:
            f.write(maker())


if __name__ == '__main__':
    main()
