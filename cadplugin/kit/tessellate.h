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

}  // namespace cadkit
