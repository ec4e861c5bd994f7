#!/usr/bin/env python3
"""Writes tag_sampler.icc: a small v2 RGB profile holding one tag of every
tag type the reader knows, with known values (also a fuzzing seed)."""
import struct

def be(fmt, *v):
    return struct.pack('>' + fmt, *v)

def s15(x):
    return be('i', int(round(x * 65536)))

def xyz(x, y, z):
    return s15(x) + s15(y) + s15(z)

def head(sig):
    return sig + b'\0' * 4

def name32(text):
    return text.encode().ljust(32, b'\0')

def desc(text):
    t = text.encode() + b'\0'
    return head(b'desc') + be('I', len(t)) + t + be('II', 0, 0) + be('HB', 0, 0) + b'\0' * 67

tags = []
tags.append((b'calt', head(b'dtim') + be('6H', 2026, 12, 31, 11, 30, 5)))
tags.append((b'chad', head(b'sf32') + b''.join(s15(v) for v in (1, 0, 0, 0, 1, 0, 0, 0, 1))))
tags.append((b'chrm', head(b'chrm') + be('HH', 3, 1) +
             b''.join(be('II', int(x * 65536), int(y * 65536)) for x, y in ((0.64, 0.33), (0.3, 0.6), (0.15, 0.06)))))
tags.append((b'clro', head(b'clro') + be('I', 3) + bytes([2, 0, 1])))
tags.append((b'clrt', head(b'clrt') + be('I', 2) + name32('cyan') + be('3H', 1, 2, 3) +
             name32('magenta') + be('3H', 4, 5, 6)))
tags.append((b'crdi', head(b'crdi') + be('I', 5) + b'prod\0' +
             b''.join(be('I', 3) + b'c%d\0' % i for i in range(4))))
setting = be('III', icc_sig := 0x72736C6E, 4, 2) + be('II', 300, 600)
combo = be('II', 8 + len(setting), 1) + setting
tags.append((b'devs', head(b'devs') + be('I', 1) + be('III', 0x6D736674, 12 + len(combo), 1) + combo))
tags.append((b'meas', head(b'meas') + be('I', 1) + xyz(0.1, 0.2, 0.3) + be('III', 2, 0x8000, 1)))
tags.append((b'ncl2', head(b'ncl2') + be('III', 0, 2, 4) + name32('pre') + name32('suf') +
             name32('first') + be('3H', 10, 20, 30) + be('4H', 1, 2, 3, 4) +
             name32('second') + be('3H', 40, 50, 60) + be('4H', 5, 6, 7, 8)))
tags.append((b'pseq', head(b'pseq') + be('I', 1) + be('IIQI', 0x41424344, 0x45464748, 7, 0x43525420) +
             desc('maker') + desc('model')))
tags.append((b'psd0', head(b'data') + be('I', 0) + b'hello'))
curve = be('I', 0x53746141) + be('I', 2) + xyz(0.5, 0.5, 0.5) + be('HH', 0, 0) + s15(0.25) + be('HH', 65535, 0) + s15(0.75)
tags.append((b'resp', head(b'rcs2') + be('HH', 1, 1) + be('I', 16) + curve))
tags.append((b'scrn', head(b'scrn') + be('II', 1, 1) + s15(150) + s15(45) + be('I', 3)))
tags.append((b'tech', head(b'sig ') + be('I', 0x43525420)))
tags.append((b'bfd ', head(b'bfd ') + be('I', 2) + be('2H', 100, 200) + be('I', 1) + be('H', 300) + b'ucr\0'))
tags.append((b'view', head(b'view') + xyz(0.9642, 1, 0.8249) + xyz(0.2, 0.2, 0.2) + be('I', 1)))
tags.append((b'targ', head(b'text') + b'target\0'))
tags.append((b'desc', desc('sampler')))
tags.append((b'cprt', head(b'mluc') + be('II', 1, 12) + b'enUS' + be('II', 8, 28) + 'abcd'.encode('utf-16-be')))
lut8 = head(b'mft1') + bytes([3, 1, 2, 0]) + b''.join(s15(v) for v in (1, 0, 0, 0, 1, 0, 0, 0, 1))
lut8 += bytes(range(256)) * 3 + bytes([0, 10, 20, 30, 40, 50, 60, 255]) + bytes(range(256))
tags.append((b'gamt', lut8))
tags.append((b'kTRC', head(b'para') + be('HH', 4, 0) + b''.join(s15(v) for v in (2.4, 0.95, 0.05, 0.08, 0.04, 0, 0))))
tags.append((b'bkpt', head(b'XYZ ') + xyz(0.01, 0.01, 0.01)))
tags.append((b'lumi', head(b'XYZ ') + xyz(0, 80, 0)))
identity = head(b'curv') + be('I', 0)
mab = head(b'mAB ') + bytes([3, 3, 0, 0]) + be('5I', 32, 0, 0, 0, 0) + identity * 3
tags.append((b'pre0', mab))

count = len(tags)
at = 132 + 12 * count
table, blob = b'', b''
for sig, data in tags:
    pad = (-len(data)) % 4
    table += be('4sII', sig, at, len(data))
    blob += data + b'\0' * pad
    at += len(data) + pad
header = bytearray(128)
header[8:12] = be('I', 0x02100000)
header[12:16] = b'mntr'
header[16:20] = b'RGB '
header[20:24] = b'XYZ '
header[36:40] = b'acsp'
header[68:80] = xyz(0.9642, 1, 0.8249)
out = bytes(header) + be('I', count) + table + blob
out = be('I', len(out)) + out[4:]
open('tag_sampler.icc', 'wb').write(out)
