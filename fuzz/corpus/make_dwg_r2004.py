#!/usr/bin/env python3
"""Makes the seed corpus of fuzz_dwg_r2004: small hand-built 2004-family
containers (file header, data pages, section map, page map) whose pages are
compressed with back-references, and a few bare compressed pages for the
decompressor alone."""
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.join(HERE, "dwg_r2004")

HEADER_SENTINEL = bytes.fromhex("CF7B1F23FDDE38A95F7C68B84E6D335F")
CLASSES_SENTINEL = bytes.fromhex("8DA1C4B8C4A9F8C5C0DCF45FE7CFB68A")


def literal_length(n):
    """The opcode bytes of a literal run of n >= 4 bytes."""
    if n <= 0x12:
        return bytes([n - 3])
    rest = n - 0x12
    zeros = (rest - 1) // 0xFF
    return bytes([0]) + bytes(zeros) + bytes([rest - 0xFF * zeros])


def compress(data):
    """A greedy compressor: near (0x40-0xFF) and 14-bit (0x20-0x3F)
    references; the first bytes and any gap of four or more bytes go as
    literal runs, shorter gaps in the low bits of the reference before."""
    out = bytearray()
    pending = bytearray()  # literals not yet written
    last_ref = None  # where the literal bits of the last reference are
    i, n = 0, len(data)

    def flush():
        if not pending:
            return
        if len(pending) <= 3 and last_ref is not None:
            out[last_ref] |= len(pending)
        else:
            out.extend(literal_length(len(pending)))
        out.extend(pending)
        pending.clear()

    while i < n:
        best_len, best_dist = 0, 0
        for dist in range(1, min(i, 0x4000) + 1):
            length = 0
            while i + length < n and length < 0x120 and data[i + length - dist] == data[i + length]:
                length += 1
            if length > best_len:
                best_len, best_dist = length, dist
        usable = best_len >= 3 and (len(pending) >= 4 or (last_ref is not None) or (out and not pending))
        if not usable:
            pending.append(data[i])
            i += 1
            continue
        flush()
        d = best_dist - 1
        if best_dist <= 0x400 and best_len <= 14:
            out.extend([(best_len + 1) << 4 | (d & 3) << 2, d >> 2])
            last_ref = len(out) - 2
        else:
            if best_len <= 33:
                out.append(best_len + 0x1E)
            else:
                out.append(0x20)
                out.extend(long_count(best_len - 0x21))
            out.extend([(d & 0x3F) << 2, d >> 6])
            last_ref = len(out) - 2
        i += best_len
    flush()
    out.append(0x11)
    return bytes(out)


def long_count(rest):
    """A long count of rest >= 1: zeros of 0xFF each, closed by a non-zero
    byte."""
    zeros = (rest - 1) // 0xFF
    return bytes(zeros) + bytes([rest - 0xFF * zeros])


def decompress(src):
    """The reference decoder, to check every seed's pages."""
    out = bytearray()
    p = 0

    def byte():
        nonlocal p
        p += 1
        return src[p - 1]

    def long_count():
        n = 0
        b = byte()
        while b == 0:
            n += 0xFF
            b = byte()
        return n + b

    def lit_len(op):
        return op + 3 if op else long_count() + 0x12

    op = byte()
    if op < 0x10:
        n = lit_len(op)
        out += src[p:p + n]
        p += n
        op = byte()
    while op != 0x11:
        if op >= 0x40:
            length, dist, lits = (op >> 4) - 1, (byte() << 2 | (op >> 2 & 3)) + 1, op & 3
        elif op >= 0x20:
            length = long_count() + 0x21 if op == 0x20 else op - 0x1E
            b0, b1 = byte(), byte()
            dist, lits = (b0 >> 2 | b1 << 6) + 1, b0 & 3
        else:
            raise ValueError("unexpected opcode")
        for _ in range(length):
            out.append(out[-dist])
        if lits == 0:
            op = byte()
            if op >= 0x10:
                continue
            lits = lit_len(op)
        out += src[p:p + lits]
        p += lits
        op = byte()
    return bytes(out)


def checksum(seed, data):
    s1, s2 = seed & 0xFFFF, seed >> 16
    for at in range(0, len(data), 0x15B0):
        for b in data[at:at + 0x15B0]:
            s1 += b
            s2 += s1
        s1 %= 0xFFF1
        s2 %= 0xFFF1
    return s2 << 16 | (s1 & 0xFFFF)


def crc32(data):
    crc = 0xFFFFFFFF
    for b in data:
        crc ^= b
        for _ in range(8):
            crc = (crc >> 1) ^ (0xEDB88320 if crc & 1 else 0)
    return crc ^ 0xFFFFFFFF


def scramble(data):
    out = bytearray()
    seed = 1
    for b in data:
        seed = (seed * 0x343FD + 0x269EC3) & 0xFFFFFFFF
        out.append(b ^ (seed >> 16) & 0xFF)
    return bytes(out)


def pad(b):
    return b + bytes(-len(b) % 0x20)


def system_page(kind, data):
    packed = compress(data)
    assert decompress(packed) == data
    head = struct.pack("<5I", kind, len(data), len(packed), 2, 0)
    ck = checksum(checksum(0, head), packed)
    return pad(struct.pack("<5I", kind, len(data), len(packed), 2, ck) + packed)


def container(version, sections, maintenance=0x6D):
    """sections: (name, bytes, compression, max page size). Sections longer
    than their page size take several pages."""
    f = bytearray(0x100)
    f[0:6] = version
    f[11] = maintenance
    f[0x13] = 30
    pages = []
    smap = struct.pack("<5I", len(sections), 2, 0x7400, 0, len(sections))
    for sid, (name, data, comp, max_size) in enumerate(sections, 1):
        plist = b""
        chunks = [data[i:i + max_size] for i in range(0, len(data), max_size)]
        for start, chunk in zip(range(0, len(data), max_size), chunks):
            body = compress(chunk) if comp == 2 else chunk
            if comp == 2:
                assert decompress(body) == chunk
            address = len(f)
            dck = checksum(0, body)
            size = len(pad(bytes(32) + body))
            h = [0x4163043B, sid, len(body), size, start, 0, 0, dck]
            h[6] = checksum(dck, struct.pack("<8I", *h))
            mask = 0x4164536B ^ address
            f += struct.pack("<8I", *[w ^ mask for w in h])
            f += body
            f[:] = pad(bytes(f))
            number = len(pages) + 1
            pages.append((number, len(f) - address))
            plist += struct.pack("<IIQ", number, len(body), start)
        smap += struct.pack("<Q6I", len(data), len(chunks), max_size, 1, comp, sid, 0)
        smap += name.encode().ljust(64, b"\0") + plist
    smap_id = len(pages) + 1
    page = system_page(0x4163003B, smap)
    pages.append((smap_id, len(page)))
    f += page
    pmap_id = len(pages) + 1
    pmap_address = len(f)
    entries = len(pages) + 1
    own = 0x20  # the page map lists its own size: settle it by trying
    for _ in range(4):
        listed = b"".join(struct.pack("<iI", n, s) for n, s in pages + [(pmap_id, own)])
        size = len(system_page(0x41630E3B, listed))
        if size == own:
            break
        own = size
    f += system_page(0x41630E3B, listed)
    h = b"AcFssFcAJMB\0" + struct.pack("<8I", 0, 0x6C, 4, 0, 0, 0, 1, pmap_id)
    h += struct.pack("<QQ", pmap_address, len(f))
    h += struct.pack("<6I", 0, entries, 0x20, 0x80, 0x40, pmap_id)
    h += struct.pack("<Q", pmap_address - 0x100)
    h += struct.pack("<3I", smap_id, pmap_id, 0)
    h += struct.pack("<I", crc32(h + bytes(4)))
    f[0x80:0x80 + 0x6C] = scramble(h)
    return bytes(f)


def sections(extra=b""):
    header = HEADER_SENTINEL + struct.pack("<I", 40) + bytes(range(40)) * 2 + extra
    classes = CLASSES_SENTINEL + struct.pack("<I", 24) + b"ACDBDICTIONARYWDFLT" * 3
    handles = bytes([0x00, 0x0C, 0x01, 0x04, 0x01, 0x20, 0x01, 0x30, 0x02, 0x28, 0x12, 0x34, 0x00, 0x02])
    objects = struct.pack("<I", 0xDCA) + (b"\x1A\x00" + bytes(range(26))) * 12
    return [("AcDb:Header", header, 2, 0x7400),
            ("AcDb:Classes", classes, 2, 0x7400),
            ("AcDb:SummaryInfo", b"summary of the drawing\0", 1, 0x80),
            ("AcDb:Handles", handles, 2, 0x7400),
            ("AcDb:AcDbObjects", objects, 2, 0x100)]


def main():
    os.makedirs(OUT, exist_ok=True)
    seeds = {
        "r2004_minimal.dwg": container(b"AC1018", sections(), 0x68),
        "r2010_minimal.dwg": container(b"AC1024", sections(b"\0" * 8), 0x6D),
        "r2013_minimal.dwg": container(b"AC1027", sections(b"more"), 0x08),
        "r2018_minimal.dwg": container(b"AC1032", sections(b"\1\2\3\4" * 9), 0x04),
    }
    text = b"the quick brown fox jumps over the lazy dog; " * 6 + bytes(range(64)) * 3
    seeds["page_references.lz"] = compress(text)
    seeds["page_long_run.lz"] = compress(bytes(700) + text[:80])
    for name, data in seeds.items():
        with open(os.path.join(OUT, name), "wb") as out:
            out.write(data)


if __name__ == "__main__":
    main()
