#!/usr/bin/python3
"""Writes the DXF fixtures of the drawing plug-in's tests (python3-ezdxf).

Run from this folder: /usr/bin/python3 make_fixtures.py
"""
import ezdxf
from ezdxf.enums import TextEntityAlignment

LONG_NAME = "L" + "".join(chr(ord("a") + i % 26) for i in range(69))  # 70 characters
WIDE_NAME = "\u00dc" * 40  # 40 characters of two bytes each in UTF-8


def layered(version):
    """Model space, paper layouts "A" (with a title block) and "B" (empty),
    and layers with index colours, a true colour and a 70-character name."""
    doc = ezdxf.new(version)
    doc.layers.add("RED", color=1)
    doc.layers.add("IDX30", color=30)
    if version != "R12":
        tc = doc.layers.add("TRUE")
        tc.rgb = (10, 20, 30)
    doc.layers.add(LONG_NAME, color=5)
    if version != "R12":
        doc.layers.add(WIDE_NAME, color=6)
    msp = doc.modelspace()
    # A square frame and a horizontal line through its middle.
    msp.add_lwpolyline([(0, 0), (100, 0), (100, 50), (0, 50)], close=True,
                       dxfattribs={"layer": "RED"}) if version != "R12" else \
        msp.add_polyline2d([(0, 0), (100, 0), (100, 50), (0, 50)], close=True,
                           dxfattribs={"layer": "RED"})
    msp.add_line((0, 25), (100, 25), dxfattribs={"layer": "IDX30"})
    msp.add_circle((50, 25), 10, dxfattribs={"layer": LONG_NAME})
    if version != "R12":
        a = doc.layouts.new("A")
        a.add_line((10, 10), (200, 10))
        a.add_text("TITLE", height=5, dxfattribs={"layer": "RED"}).set_placement((20, 20))
        doc.layouts.new("B")
        # The default layout that ezdxf makes is left out: only A and B.
        if "Layout1" in doc.layouts:
            doc.layouts.delete("Layout1")
    else:
        psp = doc.layout()
        psp.add_line((10, 10), (200, 10))
    return doc


def hline():
    """A black horizontal line across the middle of a 200 x 100 box whose
    corners are marked by points, on a white background."""
    doc = ezdxf.new("R2000")
    msp = doc.modelspace()
    msp.add_line((0, 0), (200, 0), dxfattribs={"color": 7})
    msp.add_line((0, 100), (200, 100), dxfattribs={"color": 7})
    msp.add_line((0, 50), (200, 50), dxfattribs={"color": 7})
    return doc


def entities():
    """One of each entity kind the reader draws."""
    doc = ezdxf.new("R2018")
    msp = doc.modelspace()
    msp.add_line((0, 0), (10, 0))
    msp.add_arc((20, 0), 5, 0, 180)
    msp.add_circle((40, 0), 5, dxfattribs={"color": 3})
    msp.add_ellipse((60, 0), major_axis=(6, 0), ratio=0.5)
    msp.add_lwpolyline([(70, 0, 0, 0, 1), (80, 0)], format="xyseb")
    msp.add_polyline3d([(0, 20, 0), (10, 30, 5), (20, 20, 0)])
    msp.add_point((30, 20))
    msp.add_text("Text", height=2.5).set_placement((40, 20))
    doc.styles.new("SERIF", dxfattribs={"font": "DejaVuSerif.ttf"})
    msp.add_text("Serif", height=2, dxfattribs={"style": "SERIF"}).set_placement((40, 10))
    msp.add_mtext("Line one\\PLine two", dxfattribs={"char_height": 2, "insert": (60, 25)})
    blk = doc.blocks.new("MARK")
    blk.add_line((-1, -1), (1, 1))
    blk.add_attdef("TAG", (0, -3), dxfattribs={"height": 1})
    ref = msp.add_blockref("MARK", (90, 20))
    ref.add_attrib("TAG", "value", (90, 17))
    msp.add_solid([(0, 40), (10, 40), (0, 50), (10, 50)], dxfattribs={"color": 5})
    msp.add_trace([(20, 40), (30, 40), (20, 45), (30, 45)])
    msp.add_3dface([(40, 40, 0), (50, 40, 0), (50, 50, 0), (40, 50, 0)])
    msp.add_spline([(60, 40), (65, 50), (70, 40), (75, 50)])
    hatch = msp.add_hatch(color=2)
    hatch.paths.add_polyline_path([(80, 40), (90, 40), (90, 50), (80, 50)])
    pat = msp.add_hatch(color=4)
    pat.set_pattern_fill("ANSI31", scale=0.5)
    pat.paths.add_polyline_path([(100, 40), (110, 40), (110, 50), (100, 50)])
    dim = msp.add_linear_dim(base=(0, -10), p1=(0, 0), p2=(10, 0))
    dim.render()
    msp.add_leader([(20, -10), (25, -5), (30, -5)])
    return doc


def viewport():
    """A circle in model space, seen on paper layout "P" through a viewport
    whose window shows only the circle's left half."""
    doc = ezdxf.new("R2000")
    doc.modelspace().add_circle((0, 0), 10, dxfattribs={"color": 1})
    p = doc.layouts.new("P")
    p.add_viewport(center=(100, 100), size=(50, 100), view_center_point=(-5, 0), view_height=20)
    if "Layout1" in doc.layouts:
        doc.layouts.delete("Layout1")
    return doc


def viewport_r12():
    """The same circle and viewport in an R12 file, where the viewport's view
    is kept in its MVIEW extended data."""
    doc = ezdxf.new("R12")
    doc.modelspace().add_circle((0, 0), 10, dxfattribs={"color": 1})
    doc.layout().add_viewport(center=(100, 100), size=(50, 100), view_center_point=(-5, 0),
                              view_height=20)
    return doc


def dashed():
    """A dashed line over a solid one, 100 units long, and a dashed circle."""
    doc = ezdxf.new("R2000")
    doc.linetypes.add("DASHED", pattern=[1.5, 1.0, -0.5], description="Dashed __ __ __")
    msp = doc.modelspace()
    msp.add_line((0, 0), (100, 0), dxfattribs={"linetype": "DASHED", "color": 1})
    msp.add_line((0, 10), (100, 10), dxfattribs={"color": 5})
    return doc


def seeds(folder):
    """Small seeds of the DXF fuzz target, one for each path of the reader."""
    d = ezdxf.new("R12")
    m = d.modelspace()
    m.add_line((0, 0), (5, 5))
    m.add_circle((1, 1), 2)
    d.saveas(folder + "/r12_line.dxf")
    d = ezdxf.new("R2000")
    m = d.modelspace()
    m.add_lwpolyline([(0, 0, 0, 0, 0.5), (5, 0), (5, 5)])
    m.add_text("Ab%%c", height=1)
    d.saveas(folder + "/r2000_poly.dxf")
    d = ezdxf.new("R2018")
    m = d.modelspace()
    h = m.add_hatch()
    h.set_pattern_fill("ANSI31", scale=0.5)
    h.paths.add_polyline_path([(0, 0), (4, 0), (4, 4)])
    e = h.paths.add_edge_path()
    e.add_line((10, 0), (14, 0))
    e.add_arc((12, 0), 2, 0, 180)
    m.add_spline([(0, 0), (1, 2), (3, 1), (4, 4)])
    b = d.blocks.new("B")
    b.add_line((0, 0), (1, 1))
    m.add_blockref("B", (3, 3)).add_attrib("T", "v")
    m.add_mtext("one\\Ptwo {\\fArial;x}")
    d.layouts.new("P").add_line((0, 0), (1, 1))
    d.saveas(folder + "/r2018_mixed.dxf")
    d = ezdxf.new("R2018")
    d.modelspace().add_line((0, 0), (1, 1))
    d.saveas(folder + "/r2018_bin.dxf", fmt="bin")
    d = ezdxf.new("R12")
    d.modelspace().add_polyline3d([(0, 0, 0), (1, 1, 1)])
    d.saveas(folder + "/r12_bin.dxf", fmt="bin")


def main():
    for version, name in (("R12", "layers_r12"), ("R2000", "layers_r2000"),
                          ("R2018", "layers_r2018")):
        layered(version).saveas(name + ".dxf")
    layered("R2018").saveas("layers_r2018_binary.dxf", fmt="bin")
    layered("R12").saveas("layers_r12_binary.dxf", fmt="bin")
    hline().saveas("hline.dxf")
    entities().saveas("entities.dxf")
    viewport().saveas("viewport.dxf")
    viewport_r12().saveas("viewport_r12.dxf")
    dashed().saveas("dashed.dxf")
    seeds("../../../fuzz/corpus/dxf")


if __name__ == "__main__":
    main()
