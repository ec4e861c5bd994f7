// Drawing on the software device contexts: pens, brushes and regions,
// lines, curves and filled shapes, paths, clipping and the world
// transform, with the GDI's rules for which pixels a shape covers.
//
// Coordinates are logical units; they go through the world transform (in
// the advanced graphics mode) and the window-to-viewport mapping to device
// pixels, rounded to whole pixels. Everything drawn is aliased, painted with
// the context's ROP2 and kept inside the surface and the clip region.
// Functions returning int give non-zero on success unless stated.
#pragma once

#include <cstdint>

#include "platform/gdi.h"
#include "platform/platform.h"  // PlatRect

struct PlatObject;  // a pen, brush, region or font

// ---- Colours ----------------------------------------------------------------------
// A colour reference: 0x00BBGGRR; 0x01000000 | i is entry i of the selected
// palette; 0x02BBGGRR the nearest entry of the selected palette.
typedef uint32_t PlatColorRef;
constexpr PlatColorRef plat_rgb(int r, int g, int b) {
  return uint32_t(r & 255) | uint32_t(g & 255) << 8 | uint32_t(b & 255) << 16;
}
constexpr PlatColorRef plat_palette_index(int i) { return 0x01000000u | uint32_t(i & 0xFFFF); }
constexpr PlatColorRef plat_palette_rgb(int r, int g, int b) { return 0x02000000u | plat_rgb(r, g, b); }
constexpr PlatColorRef PLAT_CLR_INVALID = 0xFFFFFFFFu;
// The colour a reference draws as on this context.
PlatRgb plat_resolve_colour(PlatDc *dc, PlatColorRef colour);

// ---- Constants (the GDI's values) -------------------------------------------------
enum PlatObjectKind { PLAT_OBJ_PEN = 1, PLAT_OBJ_BRUSH = 2, PLAT_OBJ_FONT = 6, PLAT_OBJ_REGION = 8 };

// Pen styles: line style | end cap | join | type.
constexpr uint32_t PLAT_PS_SOLID = 0, PLAT_PS_DASH = 1, PLAT_PS_DOT = 2, PLAT_PS_DASHDOT = 3, PLAT_PS_DASHDOTDOT = 4,
                   PLAT_PS_NULL = 5, PLAT_PS_INSIDEFRAME = 6, PLAT_PS_USERSTYLE = 7, PLAT_PS_ALTERNATE = 8,
                   PLAT_PS_STYLE_MASK = 0xF;
constexpr uint32_t PLAT_PS_ENDCAP_ROUND = 0, PLAT_PS_ENDCAP_SQUARE = 0x100, PLAT_PS_ENDCAP_FLAT = 0x200,
                   PLAT_PS_ENDCAP_MASK = 0xF00;
constexpr uint32_t PLAT_PS_JOIN_ROUND = 0, PLAT_PS_JOIN_BEVEL = 0x1000, PLAT_PS_JOIN_MITER = 0x2000,
                   PLAT_PS_JOIN_MASK = 0xF000;
constexpr uint32_t PLAT_PS_COSMETIC = 0, PLAT_PS_GEOMETRIC = 0x10000, PLAT_PS_TYPE_MASK = 0xF0000;

// Brush styles and hatches.
constexpr uint32_t PLAT_BS_SOLID = 0, PLAT_BS_NULL = 1, PLAT_BS_HATCHED = 2, PLAT_BS_PATTERN = 3,
                   PLAT_BS_DIBPATTERN = 5, PLAT_BS_DIBPATTERNPT = 6;
enum PlatHatch {
  PLAT_HS_HORIZONTAL = 0,  // -----
  PLAT_HS_VERTICAL = 1,    // |||||
  PLAT_HS_FDIAGONAL = 2,   // \\\\\ (down from left to right)
  PLAT_HS_BDIAGONAL = 3,   // ///// (up from left to right)
  PLAT_HS_CROSS = 4,       // +++++
  PLAT_HS_DIAGCROSS = 5,   // xxxxx
};

// Mixing modes of the pen and brush with the destination, 1 to 16.
enum PlatRop2 {
  PLAT_R2_BLACK = 1,
  PLAT_R2_NOTMERGEPEN,
  PLAT_R2_MASKNOTPEN,
  PLAT_R2_NOTCOPYPEN,
  PLAT_R2_MASKPENNOT,
  PLAT_R2_NOT,
  PLAT_R2_XORPEN,
  PLAT_R2_NOTMASKPEN,
  PLAT_R2_MASKPEN,
  PLAT_R2_NOTXORPEN,
  PLAT_R2_NOP,
  PLAT_R2_MERGENOTPEN,
  PLAT_R2_COPYPEN,
  PLAT_R2_MERGEPENNOT,
  PLAT_R2_MERGEPEN,
  PLAT_R2_WHITE
};

constexpr int PLAT_TRANSPARENT = 1, PLAT_OPAQUE = 2;  // background modes
constexpr int PLAT_ALTERNATE = 1, PLAT_WINDING = 2;   // polygon fill modes
constexpr int PLAT_BLACKONWHITE = 1, PLAT_WHITEONBLACK = 2, PLAT_COLORONCOLOR = 3,
              PLAT_HALFTONE = 4;                                    // stretch modes
constexpr int PLAT_GM_COMPATIBLE = 1, PLAT_GM_ADVANCED = 2;         // graphics modes
constexpr int PLAT_AD_COUNTERCLOCKWISE = 1, PLAT_AD_CLOCKWISE = 2;  // arc directions
constexpr int PLAT_MWT_IDENTITY = 1, PLAT_MWT_LEFTMULTIPLY = 2, PLAT_MWT_RIGHTMULTIPLY = 3;
constexpr int PLAT_FLOODFILLBORDER = 0, PLAT_FLOODFILLSURFACE = 1;
// Region combinations and the kinds of region a call leaves.
constexpr int PLAT_RGN_AND = 1, PLAT_RGN_OR = 2, PLAT_RGN_XOR = 3, PLAT_RGN_DIFF = 4, PLAT_RGN_COPY = 5;
constexpr int PLAT_RGN_ERROR = 0, PLAT_NULLREGION = 1, PLAT_SIMPLEREGION = 2, PLAT_COMPLEXREGION = 3;
// Path point types.
constexpr uint8_t PLAT_PT_CLOSEFIGURE = 1, PLAT_PT_LINETO = 2, PLAT_PT_BEZIERTO = 4, PLAT_PT_MOVETO = 6;

// Stock objects (the font ones, 10 to 17, belong to the text module).
enum PlatStockObject {
  PLAT_WHITE_BRUSH = 0,
  PLAT_LTGRAY_BRUSH = 1,
  PLAT_GRAY_BRUSH = 2,
  PLAT_DKGRAY_BRUSH = 3,
  PLAT_BLACK_BRUSH = 4,
  PLAT_NULL_BRUSH = 5,
  PLAT_WHITE_PEN = 6,
  PLAT_BLACK_PEN = 7,
  PLAT_NULL_PEN = 8
};

// An affine map: x' = x m11 + y m21 + dx, y' = x m12 + y m22 + dy.
struct PlatXform {
  double m11, m12, m21, m22, dx, dy;
};

// ---- Objects ------------------------------------------------------------------------
struct PlatLogBrush {
  uint32_t style;  // PLAT_BS_SOLID, _NULL or _HATCHED
  PlatColorRef colour;
  int hatch;  // PlatHatch, for PLAT_BS_HATCHED
};

// A pen of one of the line styles; width 0 is one pixel at any scale, a
// wider pen is a geometric pen of round caps and joins in logical units.
PlatObject *plat_create_pen(uint32_t style, int width, PlatColorRef colour);
// A cosmetic pen (width 1) or a geometric one of any cap, join and brush;
// `style_entries` are the dash lengths of PLAT_PS_USERSTYLE (at most 16).
PlatObject *plat_ext_create_pen(uint32_t style, uint32_t width, const PlatLogBrush &brush, uint32_t style_count,
                                const uint32_t *style_entries);
PlatObject *plat_create_solid_brush(PlatColorRef colour);
PlatObject *plat_create_hatch_brush(int hatch, PlatColorRef colour);
PlatObject *plat_create_brush_indirect(const PlatLogBrush &brush);
// A pattern brush from a packed DIB (colours resolved now, through `dc`'s
// palette for PLAT_DIB_PAL_COLORS) or from a bitmap (a 1-bit bitmap paints
// in the text and background colours of the context it is used in).
PlatObject *plat_create_dib_pattern_brush(PlatDc *dc, const BitmapHeaderBlock *header, const void *bits, int usage);
PlatObject *plat_create_pattern_brush(const PlatBitmap *bitmap);
// Regions, in device units when selected for clipping.
PlatObject *plat_create_rect_rgn(int left, int top, int right, int bottom);
PlatObject *plat_create_polygon_rgn(const PlatPoint *points, int count, int fill_mode);
PlatObject *plat_create_poly_polygon_rgn(const PlatPoint *points, const int *counts, int polygons, int fill_mode);
PlatObject *plat_create_elliptic_rgn(int left, int top, int right, int bottom);
// dest = a (mode) b; b is not read for PLAT_RGN_COPY. The kind of the result.
int plat_combine_rgn(PlatObject *dest, const PlatObject *a, const PlatObject *b, int mode);
int plat_offset_rgn(PlatObject *region, int dx, int dy);        // the kind of the result
int plat_get_rgn_box(const PlatObject *region, PlatRect *box);  // the kind
bool plat_pt_in_region(const PlatObject *region, int x, int y);
// The rectangles of a region, top to bottom and left to right: their number
// (all of them, even when more than `max` fit).
int plat_get_region_rects(const PlatObject *region, PlatRect *out, int max);

PlatObject *plat_get_stock_object(int which);
PlatObjectKind plat_object_kind(const PlatObject *object);
// Selects a pen, brush or font: the one selected before, or null on
// failure. A region is copied into the clip region (the object itself is
// returned on success).
PlatObject *plat_select_object(PlatDc *dc, PlatObject *object);
PlatObject *plat_get_current_object(PlatDc *dc, PlatObjectKind kind);
// Deletes an object; one still selected keeps drawing until it is replaced.
// Stock objects are not deleted.
int plat_delete_object(PlatObject *object);

// ---- Attributes ---------------------------------------------------------------------
// Each setter returns the previous value (0, or PLAT_CLR_INVALID for
// colours, when the argument is refused).
int plat_set_rop2(PlatDc *dc, int rop2);
int plat_get_rop2(PlatDc *dc);
PlatColorRef plat_set_bk_color(PlatDc *dc, PlatColorRef colour);
PlatColorRef plat_get_bk_color(PlatDc *dc);
int plat_set_bk_mode(PlatDc *dc, int mode);
int plat_get_bk_mode(PlatDc *dc);
PlatColorRef plat_set_text_color(PlatDc *dc, PlatColorRef colour);
PlatColorRef plat_get_text_color(PlatDc *dc);
// The text alignment flags (GDI's TA_ values), kept for the text module.
uint32_t plat_set_text_align(PlatDc *dc, uint32_t align);
uint32_t plat_get_text_align(PlatDc *dc);
int plat_set_poly_fill_mode(PlatDc *dc, int mode);
int plat_get_poly_fill_mode(PlatDc *dc);
int plat_set_stretch_blt_mode(PlatDc *dc, int mode);
int plat_get_stretch_blt_mode(PlatDc *dc);
int plat_set_arc_direction(PlatDc *dc, int direction);
int plat_get_arc_direction(PlatDc *dc);
int plat_set_graphics_mode(PlatDc *dc, int mode);
int plat_get_graphics_mode(PlatDc *dc);
int plat_set_miter_limit(PlatDc *dc, double limit, double *old);
// The origin of pattern and hatch brushes, in device pixels.
int plat_set_brush_org(PlatDc *dc, int x, int y, PlatPoint *old);
int plat_get_current_position(PlatDc *dc, PlatPoint *position);

// ---- Transforms ---------------------------------------------------------------------
// The world transform works in the advanced graphics mode only (as in the
// GDI); going back to the compatible mode needs the identity.
int plat_set_world_transform(PlatDc *dc, const PlatXform &xform);
int plat_get_world_transform(PlatDc *dc, PlatXform *xform);
int plat_modify_world_transform(PlatDc *dc, const PlatXform *xform, int mode);
int plat_combine_transform(PlatXform *out, const PlatXform &first, const PlatXform &second);
int plat_scale_viewport_ext(PlatDc *dc, int x_num, int x_den, int y_num, int y_den, PlatPoint *old);
int plat_scale_window_ext(PlatDc *dc, int x_num, int x_den, int y_num, int y_den, PlatPoint *old);
int plat_offset_viewport_org(PlatDc *dc, int dx, int dy, PlatPoint *old);
int plat_offset_window_org(PlatDc *dc, int dx, int dy, PlatPoint *old);
int plat_get_window_ext(PlatDc *dc, PlatPoint *ext);
int plat_get_viewport_ext(PlatDc *dc, PlatPoint *ext);
int plat_get_window_org(PlatDc *dc, PlatPoint *org);
int plat_get_viewport_org(PlatDc *dc, PlatPoint *org);
int plat_dp_to_lp(PlatDc *dc, PlatPoint *points, int count);

// ---- Lines and curves (the current pen) -------------------------------------------
int plat_move_to(PlatDc *dc, int x, int y, PlatPoint *old);
// A line from the current position to (x, y), which it leaves out, and
// which becomes the current position.
int plat_line_to(PlatDc *dc, int x, int y);
int plat_polyline(PlatDc *dc, const PlatPoint *points, int count);
int plat_polyline_to(PlatDc *dc, const PlatPoint *points, int count);
int plat_poly_polyline(PlatDc *dc, const PlatPoint *points, const uint32_t *counts, int polylines);
// Cubic Bézier curves: 1 + 3n points (a start, then two controls and an end
// each), or 3n from the current position.
int plat_poly_bezier(PlatDc *dc, const PlatPoint *points, int count);
int plat_poly_bezier_to(PlatDc *dc, const PlatPoint *points, int count);
// Lines and curves by PLAT_PT_ point types.
int plat_poly_draw(PlatDc *dc, const PlatPoint *points, const uint8_t *types, int count);
// The elliptic arc of the box from its radial through (x_start, y_start)
// to the one through (x_end, y_end), in the arc direction.
int plat_arc(PlatDc *dc, int left, int top, int right, int bottom, int x_start, int y_start, int x_end, int y_end);
// The same with a line from the current position to the arc's start; the
// arc's end becomes the current position.
int plat_arc_to(PlatDc *dc, int left, int top, int right, int bottom, int x_start, int y_start, int x_end, int y_end);
// A line from the current position to the start of a circular arc (angles
// in degrees, counter-clockwise on the screen), then the arc.
int plat_angle_arc(PlatDc *dc, int x, int y, uint32_t radius, double start, double sweep);

// ---- Filled shapes (outlined with the pen, filled with the brush) ----------------
int plat_polygon(PlatDc *dc, const PlatPoint *points, int count);
int plat_poly_polygon(PlatDc *dc, const PlatPoint *points, const int *counts, int polygons);
// Boxes cover [left, right) x [top, bottom) with a pen; without one the
// fill leaves out one more row and column, as the GDI draws them.
int plat_rectangle(PlatDc *dc, int left, int top, int right, int bottom);
int plat_round_rect(PlatDc *dc, int left, int top, int right, int bottom, int corner_width, int corner_height);
int plat_ellipse(PlatDc *dc, int left, int top, int right, int bottom);
int plat_chord(PlatDc *dc, int left, int top, int right, int bottom, int x_start, int y_start, int x_end, int y_end);
int plat_pie(PlatDc *dc, int left, int top, int right, int bottom, int x_start, int y_start, int x_end, int y_end);

// ---- Pixels and areas -----------------------------------------------------------------
// The colour set (the nearest the surface holds), or PLAT_CLR_INVALID
// outside the surface or the clip region.
PlatColorRef plat_set_pixel(PlatDc *dc, int x, int y, PlatColorRef colour);
PlatColorRef plat_get_pixel(PlatDc *dc, int x, int y);
// Fills with the brush from (x, y): up to the border colour, or
// (PLAT_FLOODFILLSURFACE) over the area of that colour.
int plat_flood_fill(PlatDc *dc, int x, int y, PlatColorRef border);
int plat_ext_flood_fill(PlatDc *dc, int x, int y, PlatColorRef colour, int type);
// A ternary raster operation of the brush with the destination rectangle
// (negative sizes extend to the other side).
int plat_pat_blt(PlatDc *dc, int x, int y, int width, int height, uint32_t rop);
// [left, right) x [top, bottom) with a brush, without the pen.
int plat_fill_rect(PlatDc *dc, const PlatRect &rect, PlatObject *brush);
// A one-pixel frame inside the rectangle, in the brush.
int plat_frame_rect(PlatDc *dc, const PlatRect &rect, PlatObject *brush);
int plat_invert_rect(PlatDc *dc, const PlatRect &rect);
// Regions in logical units.
int plat_fill_rgn(PlatDc *dc, const PlatObject *region, PlatObject *brush);
int plat_paint_rgn(PlatDc *dc, const PlatObject *region);
int plat_frame_rgn(PlatDc *dc, const PlatObject *region, PlatObject *brush, int width, int height);
int plat_invert_rgn(PlatDc *dc, const PlatObject *region);

// ---- Paths --------------------------------------------------------------------------
// Between plat_begin_path and plat_end_path, the line and shape calls add
// figures to the path instead of drawing.
int plat_begin_path(PlatDc *dc);
int plat_end_path(PlatDc *dc);
int plat_close_figure(PlatDc *dc);
int plat_abort_path(PlatDc *dc);
// These use up the path.
int plat_fill_path(PlatDc *dc);
int plat_stroke_path(PlatDc *dc);
int plat_stroke_and_fill_path(PlatDc *dc);
int plat_select_clip_path(PlatDc *dc, int mode);
// These replace it: curves by lines; the outline of the pen's stroke.
int plat_flatten_path(PlatDc *dc);
int plat_widen_path(PlatDc *dc);
// The closed path's points in logical units and their types: the number of
// points (all of them even when more than `max`), -1 with no closed path.
int plat_get_path(PlatDc *dc, PlatPoint *points, uint8_t *types, int max);
// The closed path as a region (device units), using it up; null with none.
PlatObject *plat_path_to_region(PlatDc *dc);

// ---- Clipping -------------------------------------------------------------------------
// Each returns the kind of the clip region left, PLAT_RGN_ERROR on failure.
int plat_intersect_clip_rect(PlatDc *dc, int left, int top, int right, int bottom);
int plat_exclude_clip_rect(PlatDc *dc, int left, int top, int right, int bottom);
int plat_offset_clip_rgn(PlatDc *dc, int dx, int dy);
// A region in device units; null removes the clipping (with PLAT_RGN_COPY).
int plat_select_clip_rgn(PlatDc *dc, const PlatObject *region);
int plat_ext_select_clip_rgn(PlatDc *dc, const PlatObject *region, int mode);
// The box around what can be drawn, in logical units.
int plat_get_clip_box(PlatDc *dc, PlatRect *box);
// Copies the clip region into `region`: 1, or 0 when there is none.
int plat_get_clip_rgn(PlatDc *dc, PlatObject *region);
