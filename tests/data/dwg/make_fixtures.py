#!/usr/bin/env python3
"""Writes small binary drawings (R2000 layout) for the reader's tests and the
fuzz seeds: two layers (one off, one frozen), a line and a circle in model
space, a layout object for the model and one for a paper layout.

    python3 make_fixtures.py OUTPUT_FOLDER
"""
import struct
import sys

SENTINEL_HEADER = bytes.fromhex("CF7B1F23FDDE38A95F7C68B84E6D335F")
SENTINEL_HEADER_END = bytes.fromhex("30 84 E0 DC 02 21 C7 56 A0 83 97 47 B1 92 CC A0".replace(" ", ""))
SENTINEL_CLASSES = bytes.fromhex("8DA1C4B8C4A9F8C5C0DCF45FE7CFB68A")
SENTINEL_CLASSES_END = bytes.fromhex("725E3B473B56073A3F23080BA03049 75".replace(" ", ""))
SENTINEL_FILE_HEADER = bytes.fromhex("95A04E2899821AE55E41E05F9D3A4D00")


def crc16(data, seed):
    crc = seed
    for b in data:
        crc ^= b
        for _ in range(8):
            crc = (crc >> 1) ^ 0xA001 if crc & 1 else crc >> 1
    return crc


class Bits:
    def __init__(self):
        self.bits = []

    def B(self, v):
        self.bits.append(1 if v else 0)

    def n(self, v, count):
        for i in range(count - 1, -1, -1):
            self.B((v >> i) & 1)

    def RC(self, v):
        self.n(v & 0xFF, 8)

    def raw(self, data):
        for b in data:
            self.RC(b)

    def RS(self, v):
        self.raw(struct.pack("<H", v & 0xFFFF))

    def RL(self, v):
        self.raw(struct.pack("<I", v & 0xFFFFFFFF))

    def RD(self, v):
        self.raw(struct.pack("<d", v))

    def BB(self, v):
        self.n(v, 2)

    def BS(self, v):
        v &= 0xFFFF
        if v == 0:
            self.BB(2)
        elif v == 256:
            self.BB(3)
        elif v < 256:
            self.BB(1)
            self.RC(v)
        else:
            self.BB(0)
            self.RS(v)

    def BL(self, v):
        if v == 0:
            self.BB(2)
        elif 0 < v < 256:
            self.BB(1)
            self.RC(v)
        else:
            self.BB(0)
            self.RL(v)

    def BD(self, v):
        if v == 0.0:
            self.BB(2)
        elif v == 1.0:
            self.BB(1)
        else:
            self.BB(0)
            self.RD(v)

    def BD2(self, p):
        self.BD(p[0])
        self.BD(p[1])

    def BD3(self, p):
        for c in p:
            self.BD(c)

    def RD2(self, p):
        self.RD(p[0])
        self.RD(p[1])

    def BT(self, v):  # 2000: a flag bit for no thickness
        if v == 0.0:
            self.B(1)
        else:
            self.B(0)
            self.BD(v)

    def BE(self, p):
        if tuple(p) == (0.0, 0.0, 1.0):
            self.B(1)
        else:
            self.B(0)
            self.BD3(p)

    def H(self, code, value):
        body = b""
        while value:
            body = bytes([value & 0xFF]) + body
            value >>= 8
        self.RC((code << 4) | len(body))
        self.raw(body)

    def TV(self, text):
        data = text.encode("latin-1") + b"\0" if text else b""
        self.BS(len(data))
        self.raw(data)

    def tobytes(self):
        bits = self.bits + [0] * (-len(self.bits) % 8)
        out = bytearray()
        for i in range(0, len(bits), 8):
            v = 0
            for b in bits[i:i + 8]:
                v = (v << 1) | b
            out.append(v)
        return bytes(out)


def ms(size):
    out = b""
    while True:
        if size < 0x8000:
            return out + struct.pack("<H", size)
        out += struct.pack("<H", (size & 0x7FFF) | 0x8000)
        size >>= 15


def mc_unsigned(v):
    out = bytearray()
    while True:
        b = v & 0x7F
        v >>= 7
        if v:
            out.append(b | 0x80)
        else:
            out.append(b)
            return bytes(out)


def mc_signed(v):
    neg = v < 0
    v = abs(v)
    out = bytearray()
    while v >= 0x40:
        out.append((v & 0x7F) | 0x80)
        v >>= 7
    out.append(v | (0x40 if neg else 0))
    return bytes(out)


class Obj:
    """One object: its data bits and handle bits, joined at its size."""

    def __init__(self, type_, handle, entity=False):
        self.d = Bits()
        self.h = Bits()
        self.handle = handle
        self.d.BS(type_)
        self.size_at = len(self.d.bits)
        self.d.RL(0)  # data size in bits, set when the object is finished
        self.d.H(0, handle)
        self.d.BS(0)  # no extended data
        if entity:
            self.d.B(0)  # no graphics

    def common_object(self, owner):
        self.d.BL(0)  # reactors
        self.h.H(4, owner)
        self.h.H(3, 0)  # no extension dictionary

    def table_entry(self, name):
        self.d.TV(name)
        self.d.B(0)
        self.d.BS(0)
        self.d.B(0)

    def common_entity(self, layer, color=256):
        self.d.BB(2)  # model space
        self.d.BL(0)
        self.d.B(1)  # no links
        self.d.BS(color)
        self.d.BD(1.0)
        self.d.BB(0)  # linetype by layer
        self.d.BB(0)
        self.d.BS(0)
        self.d.RC(29)
        self.h.H(3, 0)
        self.h.H(5, layer)

    def tobytes(self):
        bitsize = len(self.d.bits)
        size_bits = Bits()
        size_bits.RL(bitsize)
        self.d.bits[self.size_at:self.size_at + 32] = size_bits.bits
        data = Bits()
        data.bits = self.d.bits + self.h.bits
        body = data.tobytes()
        head = ms(len(body))
        return head + body + struct.pack("<H", crc16(head + body, 0xC0C1))


def framed(start, end, data):
    body = struct.pack("<I", len(data)) + data
    return start + body + struct.pack("<H", crc16(body, 0xC0C1)) + end


def build(repeat_line=0):
    # Handles of the tables and objects.
    BLOCK_CONTROL, LAYER_CONTROL = 0x1, 0x2
    L0, WALLS, HIDDEN, FROZEN = 0x10, 0x11, 0x12, 0x13
    MODEL, PAPER = 0x1F, 0x20
    LAYOUT_MODEL, LAYOUT_PAPER = 0x30, 0x31
    LINE, CIRCLE = 0x40, 0x41
    objs = []

    o = Obj(48, BLOCK_CONTROL)
    o.common_object(0)
    o.d.BS(0)
    o.h.H(3, MODEL)
    o.h.H(3, PAPER)
    objs.append(o)

    o = Obj(50, LAYER_CONTROL)
    o.common_object(0)
    o.d.BS(4)
    for h in (L0, WALLS, HIDDEN, FROZEN):
        o.h.H(2, h)
    objs.append(o)

    for handle, name, color, flags in ((L0, "0", 7, 0), (WALLS, "WALLS", 1, 0),
                                      (HIDDEN, "HIDDEN", -3, 2), (FROZEN, "FROZEN", 5, 1)):
        o = Obj(51, handle)
        o.common_object(LAYER_CONTROL)
        o.table_entry(name)
        o.d.BS(flags)
        o.d.BS(color & 0xFFFF)
        o.h.H(5, 0)  # external reference block
        o.h.H(5, 0)  # plot style
        o.h.H(5, 0)  # linetype
        objs.append(o)

    for handle, name, layout in ((MODEL, "*Model_Space", LAYOUT_MODEL), (PAPER, "*Paper_Space", LAYOUT_PAPER)):
        o = Obj(49, handle)
        o.common_object(BLOCK_CONTROL)
        o.table_entry(name)
        for _ in range(5):
            o.d.B(0)  # anonymous, attributes, xref, overlaid, loaded
        o.d.BD3((0.0, 0.0, 0.0))
        o.d.TV("")
        o.d.RC(0)  # no inserts
        o.d.TV("")
        o.d.BL(0)  # no preview
        o.h.H(5, 0)
        o.h.H(3, 0)  # BLOCK entity
        o.h.H(4, 0)  # first entity
        o.h.H(4, 0)  # last entity
        o.h.H(3, 0)  # ENDBLK entity
        o.h.H(5, layout)
        objs.append(o)

    for handle, name, block, tab, paper in ((LAYOUT_MODEL, "Model", MODEL, 0, (279.4, 215.9)),
                                            (LAYOUT_PAPER, "Layout1", PAPER, 1, (297.0, 210.0))):
        o = Obj(500, handle)
        o.common_object(0)
        o.d.TV("")
        o.d.TV("none_device")
        o.d.BS(0x2D4)
        for _ in range(4):
            o.d.BD(7.5)
        o.d.BD(paper[0])
        o.d.BD(paper[1])
        o.d.TV("ISO_A4")
        o.d.BD2((0.0, 0.0))
        o.d.BS(1)
        o.d.BS(0)
        o.d.BS(5)
        o.d.BD2((0.0, 0.0))
        o.d.BD2((0.0, 0.0))
        o.d.TV("")
        o.d.BD(1.0)
        o.d.BD(1.0)
        o.d.TV("")
        o.d.BS(16)
        o.d.BD(1.0)
        o.d.BD2((0.0, 0.0))
        o.d.TV(name)
        o.d.BS(tab)
        o.d.BS(1)
        o.d.BD3((0.0, 0.0, 0.0))
        o.d.RD2((0.0, 0.0))
        o.d.RD2((paper[0], paper[1]))
        o.d.BD3((0.0, 0.0, 0.0))
        o.d.BD3((1.0, 0.0, 0.0))
        o.d.BD3((0.0, 1.0, 0.0))
        o.d.BD(0.0)
        o.d.BS(0)
        o.d.BD3((0.0, 0.0, 0.0))
        o.d.BD3((100.0, 50.0, 0.0))
        o.h.H(4, block)
        o.h.H(5, 0)
        o.h.H(5, 0)
        o.h.H(5, 0)
        objs.append(o)

    o = Obj(19, LINE, entity=True)
    o.common_entity(WALLS)
    o.d.B(1)  # z is zero
    o.d.RD(0.0)
    o.d.BB(3)
    o.d.RD(100.0)  # x2
    o.d.RD(0.0)
    o.d.BB(3)
    o.d.RD(50.0)  # y2
    o.d.BT(0.0)
    o.d.BE((0.0, 0.0, 1.0))
    objs.append(o)

    o = Obj(18, CIRCLE, entity=True)
    o.common_entity(L0, color=3)
    o.d.BD3((50.0, 25.0, 0.0))
    o.d.BD(20.0)
    o.d.BT(0.0)
    o.d.BE((0.0, 0.0, 1.0))
    objs.append(o)

    # Header variables: only their frame; the reader keeps its defaults.
    header = framed(SENTINEL_HEADER, SENTINEL_HEADER_END, b"")
    cls = Bits()
    cls.BS(500)
    cls.BS(0)
    cls.TV("ObjectDBX Classes")
    cls.TV("AcDbLayout")
    cls.TV("LAYOUT")
    cls.B(0)
    cls.BS(0x1F3)
    classes = framed(SENTINEL_CLASSES, SENTINEL_CLASSES_END, cls.tobytes())

    locators = 3
    file_head_size = 0x15 + 4 + locators * 9 + 2 + 16
    out = bytearray(file_head_size)
    header_at = len(out)
    out += header
    classes_at = len(out)
    out += classes
    places = []
    for o in objs:
        places.append((o.handle, len(out)))
        out += o.tobytes()
    pairs = b""
    last_h, last_at = 0, 0
    line_at = dict(places)[LINE]
    # A damaged map may name the line's place again under new handles.
    places += [(0x1000 + i, line_at) for i in range(repeat_line)]
    runs = b""
    entries = sorted(places)
    while entries:
        chunk, entries = entries[:200], entries[200:]
        pairs = b""
        last_h, last_at = 0, 0
        for h, at in chunk:
            pairs += mc_unsigned(h - last_h) + mc_signed(at - last_at)
            last_h, last_at = h, at
        run = struct.pack(">H", len(pairs) + 2) + pairs
        runs += run + struct.pack(">H", crc16(run, 0xC0C1))
    object_map = runs + struct.pack(">H", 2) + struct.pack(">H", crc16(struct.pack(">H", 2), 0xC0C1))
    map_at = len(out)
    out += object_map

    head = bytearray(b"AC1015" + bytes(5) + bytes([0x0F, 0x01]) + struct.pack("<I", 0) + bytes([0x1F, 0x08]) +
                     struct.pack("<H", 30) + struct.pack("<I", locators))
    for number, at, size in ((0, header_at, len(header)), (1, classes_at, len(classes)), (2, map_at, len(object_map))):
        head += bytes([number]) + struct.pack("<II", at, size)
    head += struct.pack("<H", crc16(head, 0))
    head += SENTINEL_FILE_HEADER
    assert len(head) == file_head_size
    out[:file_head_size] = head
    return bytes(out)


if __name__ == "__main__":
    folder = sys.argv[1] if len(sys.argv) > 1 else "."
    with open(folder + "/two_layers_r2000.dwg", "wb") as f:
        f.write(build())
    with open(folder + "/repeated_map_r2000.dwg", "wb") as f:
        f.write(build(repeat_line=600))
