#!/usr/bin/python3
"""Makes the seed corpus of fuzz_dwg_r2007: small 2007 drawings built from
scratch (compressed and stored pages, repeated system pages, interleaved and
plain sections) and bare compressed streams for the expander."""
import os
import struct
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.join(HERE, "dwg_r2007")

HEADER_START = bytes.fromhex("CF7B1F23FDDE38A95F7C68B84E6D335F")
HEADER_END = bytes.fromhex("3084E0DC0221C756A0839747B192CCA0")
CLASSES_START = bytes.fromhex("8DA1C4B8C4A9F8C5C0DCF45FE7CFB68A")
CLASSES_END = bytes.fromhex("725E3B473B56073A3F230BA018304975")


def literal_order(n):
    """Stored index of each output byte of a literal run of n bytes."""
    c1 = lambda s: [s]
    c2 = lambda s: [s + 1, s]
    c3 = lambda s: [s + 2, s + 1, s]
    c4 = lambda s: [s, s + 1, s + 2, s + 3]
    c8 = lambda s: list(range(s, s + 8))
    c16 = lambda s: c8(s + 8) + c8(s)
    tails = {
        0: [], 1: c1(0), 2: c2(0), 3: c3(0), 4: c4(0), 5: c1(4) + c4(0),
        6: c1(5) + c4(1) + c1(0), 7: c2(5) + c4(1) + c1(0), 8: c8(0),
        9: c1(8) + c8(0), 10: c1(9) + c8(1) + c1(0), 11: c2(9) + c8(1) + c1(0),
        12: c4(8) + c8(0), 13: c1(12) + c4(8) + c8(0),
        14: c1(13) + c4(9) + c8(1) + c1(0), 15: c2(13) + c4(9) + c8(1) + c1(0),
        16: c16(0), 17: c8(9) + c1(8) + c8(0), 18: c1(17) + c16(1) + c1(0),
        19: c3(16) + c16(0), 20: c4(16) + c8(8) + c8(0),
        21: c1(20) + c4(16) + c8(8) + c8(0), 22: c2(20) + c4(16) + c8(8) + c8(0),
        23: c3(20) + c4(16) + c8(8) + c8(0), 24: c8(16) + c16(0),
        25: c8(17) + c1(16) + c16(0), 26: c1(25) + c8(17) + c1(16) + c16(0),
        27: c2(25) + c8(17) + c1(16) + c16(0), 28: c4(24) + c8(16) + c8(8) + c8(0),
        29: c1(28) + c4(24) + c8(16) + c8(8) + c8(0),
        30: c2(28) + c4(24) + c8(16) + c8(8) + c8(0),
        31: c1(30) + c4(26) + c8(18) + c8(10) + c8(2) + c2(0),
    }
    order = []
    base = 0
    while n - base >= 32:
        order += [base + i for i in c16(16) + c16(0)]
        base += 32
    return order + [base + i for i in tails[n - base]]


def stored_literals(data):
    order = literal_order(len(data))
    stored = bytearray(len(data))
    for k, src in enumerate(order):
        stored[src] = data[k]
    return bytes(stored)


def literal_length(n):
    """The bytes that start a literal run of n >= 8 bytes."""
    if n < 23:
        return bytes([n - 8])
    n -= 23
    if n < 255:
        return bytes([0x0F, n])
    out = bytearray([0x0F, 0xFF])
    n -= 255
    while n >= 0xFFFF:
        out += b"\xff\xff"
        n -= 0xFFFF
    return bytes(out + struct.pack("<H", n))


def compress(data):
    """Greedy 2007 compression with matches of 3 to 18 bytes."""
    tokens = []
    i = 0
    lit = bytearray()
    while i < len(data):
        best_len, best_off = 0, 0
        for off in range(1, min(i, 8192) + 1):
            n = 0
            while n < 18 and i + n < len(data) and data[i + n - off] == data[i + n]:
                n += 1
            if n > best_len:
                best_len, best_off = n, off
        if best_len >= 3 and lit:
            tokens.append(("lit", bytes(lit)))
            lit = bytearray()
        if best_len >= 3 and tokens:
            tokens.append(("match", best_off, best_len))
            i += best_len
        else:
            lit.append(data[i])
            i += 1
    if lit:
        tokens.append(("lit", bytes(lit)))
    out = bytearray()
    first = tokens[0][1]
    if len(first) < 8:
        out += bytes([0x20, 0, 0, len(first)])
    else:
        out += literal_length(len(first))
    out += stored_literals(first)
    k = 1
    while k < len(tokens):
        _, off, length = tokens[k]
        nxt = tokens[k + 1] if k + 1 < len(tokens) else None
        short = nxt is not None and nxt[0] == "lit" and len(nxt[1]) < 8
        count = len(nxt[1]) if short else 0
        out += bytes([0x10 | (length - 3), (off - 1) & 0xFF, ((off - 1) >> 8) << 3 | count])
        k += 1
        if nxt is not None and nxt[0] == "lit":
            if not short:
                out += literal_length(len(nxt[1]))
            out += stored_literals(nxt[1])
            k += 1
    return bytes(out)


def interleave(plain, blocks, data_bytes):
    out = bytearray(blocks * 255)
    for i in range(blocks):
        for j in range(data_bytes):
            k = i * data_bytes + j
            if k < len(plain):
                out[j * blocks + i] = plain[k]
    return bytes(out)


def pad8(n):
    return max(8, (n + 7) & ~7)


def page(plain, compressed, data_bytes, factor=1):
    """A page: (stored bytes, compressed size)."""
    body = compress(plain) if compressed else plain
    if len(body) >= len(plain):
        body = plain
    copy = body + bytes(pad8(len(body)) - len(body))
    coded = copy * factor
    blocks = (len(coded) + data_bytes - 1) // data_bytes
    return interleave(coded, blocks, data_bytes), len(body)


def q(*values):
    return b"".join(struct.pack("<Q", v & 0xFFFFFFFFFFFFFFFF) for v in values)


def build(sections, compressed=True, factor=1, compressed_header=True):
    file = bytearray(0x480)
    file[0:6] = b"AC1021"
    file[11] = 7
    file[0x13] = 30
    pages = []
    smap = bytearray()
    pid = 1
    for name, data, encoding in sections:
        if encoding == 4:
            stored, comp = page(data, compressed, 251)
        else:
            stored, comp = data, len(data)
        file += stored
        pages.append((len(stored), pid))
        wide = name.encode("utf-16-le") + b"\0\0"
        smap += q(len(data), 0xF800, 0, 0, len(wide), 0, encoding, 1) + wide
        smap += q(0, len(stored), pid, len(data), comp, 0, 0)
        pid += 1
    smap = bytes(smap)
    smap_id = pid
    smap_stored, smap_comp = page(smap, compressed, 239, factor)
    file += smap_stored
    pages.append((len(smap_stored), smap_id))
    pmap_id = pid + 1
    pmap_at = len(file) - 0x480
    # The page map's own size depends on how well it compresses: try until
    # the entry it holds for itself matches.
    own = 255
    while True:
        pmap = b"".join(q(size, i) for size, i in pages + [(own, pmap_id)])
        pmap_stored, pmap_comp = page(pmap, compressed, 239, factor)
        if len(pmap_stored) == own:
            break
        own = len(pmap_stored)
    file += pmap_stored
    fields = bytearray(0x110)
    for at, v in {0x00: 0x70, 0x08: len(file), 0x18: factor, 0x38: pmap_at, 0x40: pmap_id,
                  0x50: pmap_comp, 0x58: len(pmap), 0x60: len(pages) + 1, 0xA0: len(sections) + 1,
                  0xB0: smap_comp, 0xC0: smap_id, 0xC8: len(smap), 0xD8: factor,
                  0xE8: 0x60100}.items():
        fields[at:at + 8] = q(v)
    body = compress(bytes(fields)) if compressed_header else bytes(fields)
    length = len(body) if compressed_header else -len(body)
    head = bytes(24) + struct.pack("<ii", length, 0) + body
    file[0x80:0x80 + 765] = interleave(head, 3, 239)
    return bytes(file)


def framed(start, end, body):
    return start + struct.pack("<I", len(body)) + body + b"\x12\x34" + end


def usual(encoding=4):
    header = framed(HEADER_START, HEADER_END, bytes(range(40)) * 3 + bytes(60))
    classes = framed(CLASSES_START, CLASSES_END, b"\x01\x02" + b"AcDbClass" * 6)
    handles = bytes([0x00, 0x08, 0x01, 0x04, 0x01, 0x20, 0x01, 0x30, 0x55, 0xAA, 0x00, 0x02, 0x00, 0x00])
    objects = b"\xca\x0d\x00\x00" + bytes(range(0, 250, 5)) * 4
    return [
        ("AcDb:Header", header, encoding),
        ("AcDb:Classes", classes, encoding),
        ("AcDb:Handles", handles, 4),
        ("AcDb:AcDbObjects", objects, encoding),
    ]


def main():
    os.makedirs(OUT, exist_ok=True)
    seeds = {
        "compressed.dwg": build(usual()),
        "stored.dwg": build(usual(), compressed=False, compressed_header=False),
        "plain_sections.dwg": build(usual(encoding=1) + [("AcDb:Preview", bytes(32), 1)]),
        "repeated_maps.dwg": build(usual(), factor=3),
        "stream_literals.bin": compress(bytes(range(64)) + b"drawing" * 9 + bytes(40)),
    }
    for name, data in seeds.items():
        with open(os.path.join(OUT, name), "wb") as f:
            f.write(data)
        print(name, len(data))


if __name__ == "__main__":
    sys.exit(main())
