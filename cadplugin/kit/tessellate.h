// Curves flattened into points: arcs, ellipses, polyline bulges, splines.
#pragma once

#include <vector>

#include "cadplugin/kit/geometry.h"

namespace cadkit {

// Points of an arc from `start` to `end` (radians); counter-clockwise when
// `ccw`, else clockwise. The end point is included.
void tessellate_arc(std::vector<Vec2> &out, Vec2 center, double radius, double start, double end,
                    bool ccw);
// Points of an ellipse between parameters t0 and t1 (radians, t1 > t0 after
// wrapping), major axis given from the centre.
void tessellate_ellipse(std::vector<Vec2> &out, Vec2 center, Vec2 major, double ratio, double t0,
                        double t1);
// The segment from a to b with a bulge (tangent of a quarter of the included
// angle); a itself is not added, b is.
void tessellate_bulge(std::vector<Vec2> &out, Vec2 a, Vec2 b, double bulge);
// A B-spline (rational when weights are given) by its control points and
// knots; falls back to the control polygon when the knots do not fit.
void tessellate_spline(std::vector<Vec2> &out, int degree, const std::vector<Vec2> &controls,
                       const std::vector<double> &knots, const std::vector<double> &weights);

// A smooth curve through the given points (a spline known by its fit points
// only): Catmull-Rom segments between neighbours.
void tessellate_through(std::vector<Vec2> &out, const std::vector<Vec2> &points);


// ---- Hatch boundaries: edges flattened onto the ring of their loop ----------

// Appends a point unless it repeats the ring's last one.
void ring_add(std::vector<Vec2> &ring, Vec2 v);
// A circular arc edge from a0 to a1 (radians); a clockwise edge gives its
// angles measured clockwise, as hatch boundaries store them.
void ring_add_arc(std::vector<Vec2> &ring, Vec2 center, double radius, double a0, double a1, bool ccw);
// An elliptic arc edge between parameters t0 and t1 (radians), clockwise
// edges with their parameters measured clockwise.
void ring_add_ellipse(std::vector<Vec2> &ring, Vec2 center, Vec2 major, double ratio, double t0,
                      double t1, bool ccw);
// A spline edge: by its control points when it has any, else through its
// fit points.
void ring_add_spline(std::vector<Vec2> &ring, int degree, const std::vector<Vec2> &controls,
                     const std::vector<double> &knots, const std::vector<double> &weights,
                     const std::vector<Vec2> &fits);
// A closed polyline loop with a bulge per vertex.
void ring_add_polyline(std::vector<Vec2> &ring, const std::vector<Vec2> &points,
                       const std::vector<double> &bulges);

}  // namespace cadkit
