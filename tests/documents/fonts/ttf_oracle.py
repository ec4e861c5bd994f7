# The tables of a font file as fontTools reads them, for the TrueType
# reader and subset tests.
#   ttf_oracle.py metrics FONT
#   ttf_oracle.py subset SOURCE SUBSET CODE...
import math
import sys

from fontTools.ttLib import TTFont


def tdiv(a, b):
    q = abs(a) // abs(b)
    return q if (a >= 0) == (b >= 0) else -q


def windows_cmap(font):
    return font['cmap'].getcmap(3, 1) or font['cmap'].getcmap(3, 0)


def metrics(path):
    t = TTFont(path)
    head, hhea, os2 = t['head'], t['hhea'], t['OS/2']
    upem = head.unitsPerEm
    print('upem', upem)
    print('bbox', *[tdiv(v * 1000, upem) for v in (head.xMin, head.yMin, head.xMax, head.yMax)])
    print('loca_format', head.indexToLocFormat)
    print('glyphs', t['maxp'].numGlyphs)
    print('weight', os2.usWeightClass)
    print('italic', os2.fsSelection & 1)
    print('first', os2.usFirstCharIndex)
    print('angle', math.floor(t['post'].italicAngle))
    print('ascent', hhea.ascent)
    print('descent', hhea.descent)
    cmap = windows_cmap(t).cmap
    if 'PCLT' in t:
        print('x_height', tdiv(t['PCLT'].xHeight * 1000, upem))
        print('cap_height', tdiv(t['PCLT'].capHeight * 1000, upem))
    else:
        glyf = t['glyf']

        def top(ch):
            g = glyf[cmap[ord(ch)]] if ord(ch) in cmap else None
            return tdiv(g.yMax * 1000, upem) if g is not None and g.numberOfContours != 0 else 500

        print('x_height', top('x'))
        print('cap_height', top('H'))
    order = t.getGlyphOrder()
    print('widths', *[math.floor(1000.0 / upem * t['hmtx'][g][0] + 0.5) for g in order])
    for code, name in sorted(cmap.items()):
        if code < 0x10000:
            print('map', code, t.getGlyphID(name))


def closure(font, glyph, into):
    if glyph in into:
        return
    into.add(glyph)
    g = font['glyf'][font.getGlyphName(glyph)]
    if g.isComposite():
        for c in g.components:
            closure(font, font.getGlyphID(c.glyphName), into)


# Glyphs are compared by number: the subset has no post table, so fontTools
# names its glyphs otherwise.
def subset(source, sub, codes):
    s, u = TTFont(source), TTFont(sub)
    for tag in u.keys():
        u[tag]  # every table decompiles
    cmap = windows_cmap(s).cmap
    sglyf, uglyf = s['glyf'], u['glyf']
    sorder, uorder = s.getGlyphOrder(), u.getGlyphOrder()
    want = set()
    closure(s, 0, want)
    for code in codes:
        if code in cmap:
            closure(s, s.getGlyphID(cmap[code]), want)
    want = {g for g in want if sglyf[sorder[g]].numberOfContours != 0}
    have = {g for g in range(len(uorder)) if uglyf[uorder[g]].numberOfContours != 0}
    print('want', len(want))
    print('have', len(have))
    print('same_set', int(want == have))

    def outline(font, glyf, name):
        g = glyf[name]
        if g.isComposite():
            return [(font.getGlyphID(c.glyphName), c.x, c.y) for c in g.components]
        return list(g.getCoordinates(glyf)[0])

    same = all(outline(u, uglyf, uorder[g]) == outline(s, sglyf, sorder[g]) for g in have)
    print('same_outlines', int(same))
    print('num_glyphs', u['maxp'].numGlyphs, s['maxp'].numGlyphs)
    print('same_hmtx', int([u['hmtx'][n] for n in uorder] == [s['hmtx'][n] for n in sorder]))
    print('family', u['name'].getName(1, 3, 1, 0x409))
    print('postscript', u['name'].getName(6, 3, 1, 0x409))
    print('tables', ' '.join(sorted(t for t in u.keys() if t != 'GlyphOrder')))


if __name__ == '__main__':
    if sys.argv[1] == 'metrics':
        metrics(sys.argv[2])
    else:
        subset(sys.argv[2], sys.argv[3], [int(c) for c in sys.argv[4:]])
