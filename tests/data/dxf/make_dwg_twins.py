#!/usr/bin/python3
"""Writes DXF twins of the single-entity DWG samples (line, circle, arc,
ellipse, polyline): the same entity, with the coordinates the samples hold,
saved by python3-ezdxf. The coverage test renders each sample beside its
twin.

Run from this folder: /usr/bin/python3 make_dwg_twins.py
"""
import ezdxf


def twin(name, add):
    doc = ezdxf.new("R2000")
    add(doc.modelspace())
    doc.saveas(name + "_twin.dxf")


twin("line", lambda m: m.add_line((21.607766723020987, 2.8119235034350041),
                                  (11.030737292854425, 16.637544737991476)))
twin("circle", lambda m: m.add_circle((23.44932048154126, -1.0923908018342572), 13.530413845909695))
twin("arc", lambda m: m.add_arc((-18.193317229311731, 6.6865169810327911), 8.2930982528832615,
                                114.73026217279796, 87.018474999195831))
twin("ellipse", lambda m: m.add_ellipse((11.143258822893721, 9.5373950744218625),
                                        major_axis=(-8.7508017486606526, -8.0346506405245588),
                                        ratio=0.33610896644847477))
twin("polyline", lambda m: m.add_lwpolyline([
    (9.0053486308525521, 12.291278959468322), (17.181917445337149, 14.726686513537828),
    (20.782608312795347, 8.2447557027297549), (10.993230097486418, 8.7318372230873322),
    (10.993230097486418, 2.2124385553025974)]))
