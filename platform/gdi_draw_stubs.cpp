// Placeholder bodies of the drawing interface, replaced file by file.
#include "platform/gdi_internal.h"

// Gives the drawing interface bodies that do nothing, so that code calling it can link before the
// real ones are in place. Each body ignores its arguments and returns one fixed value: null, zero,
// false, an invalid colour or, for the object kind, a pen. No argument is read, so null pointers
// are accepted, and no output is written. C++ allows one definition of such a function in a
// program, so a body here and a real one with the same signature, such as those in
// gdi_draw_path.cpp, gdi_draw_pixels.cpp and gdi_draw_region.cpp, cannot be linked together.
PlatObject *plat_create_pen(uint32_t style, int width, PlatColorRef colour) { return nullptr; }
PlatObject *plat_ext_create_pen(uint32_t style, uint32_t width, const PlatLogBrush &brush, uint32_t style_count, const uint32_t *style_entries) { return nullptr; }
PlatObject *plat_create_solid_brush(PlatColorRef colour) { return nullptr; }
PlatObject *plat_create_hatch_brush(int hatch, PlatColorRef colour) { return nullptr; }
PlatObject *plat_create_brush_indirect(const PlatLogBrush &brush) { return nullptr; }
// Neither the header nor the bits are looked at, so the caller's memory is not touched.
PlatObject *plat_create_dib_pattern_brush(PlatDc *dc, const BitmapHeaderBlock *header, const void *bits, int usage) { return nullptr; }
PlatObject *plat_create_pattern_brush(const PlatBitmap *bitmap) { return nullptr; }
PlatObject *plat_create_rect_rgn(int left, int top, int right, int bottom) { return nullptr; }
PlatObject *plat_create_polygon_rgn(const PlatPoint *points, int count, int fill_mode) { return nullptr; }
PlatObject *plat_create_poly_polygon_rgn(const PlatPoint *points, const int *counts, int polygons, int fill_mode) { return nullptr; }
PlatObject *plat_create_elliptic_rgn(int left, int top, int right, int bottom) { return nullptr; }
// dest keeps the region it had, and the fixed zero says nothing about the shape of a result.
int plat_combine_rgn(PlatObject *dest, const PlatObject *a, const PlatObject *b, int mode) { return 0; }
int plat_offset_rgn(PlatObject *region, int dx, int dy) { return 0; }
// The box is not written, so a caller that reads it afterwards sees whatever it put there before.
int plat_get_rgn_box(const PlatObject *region, PlatRect *box) { return 0; }
bool plat_pt_in_region(const PlatObject *region, int x, int y) { return false; }
// Zero reads as a region without rectangles, so a caller that sizes its array by a first call gets
// an empty one.
int plat_get_region_rects(const PlatObject *region, PlatRect *out, int max) { return 0; }
// Stock objects are null as well, so a caller cannot count on having a default pen or brush from
// here.
PlatObject *plat_get_stock_object(int which) { return nullptr; }
// The answer is a pen for any handle, null included, because the enumeration's value has to be
// something; it tells nothing about the object.
PlatObjectKind plat_object_kind(const PlatObject *object) { return PLAT_OBJ_PEN; }
// Nothing is selected and no previous object comes back, so a caller that saves the result to
// restore it later holds null.
PlatObject *plat_select_object(PlatDc *dc, PlatObject *object) { return nullptr; }
PlatObject *plat_get_current_object(PlatDc *dc, PlatObjectKind kind) { return nullptr; }
// Nothing is released. plat_select_clip_path calls this to drop its temporary region and ignores
// the result.
int plat_delete_object(PlatObject *object) { return 0; }
int plat_set_rop2(PlatDc *dc, int rop2) { return 0; }
int plat_get_rop2(PlatDc *dc) { return 0; }
// The colour is not kept, so a later plat_get_bk_color does not return it; both give the invalid
// colour.
PlatColorRef plat_set_bk_color(PlatDc *dc, PlatColorRef colour) { return PLAT_CLR_INVALID; }
PlatColorRef plat_get_bk_color(PlatDc *dc) { return PLAT_CLR_INVALID; }
int plat_set_bk_mode(PlatDc *dc, int mode) { return 0; }
int plat_get_bk_mode(PlatDc *dc) { return 0; }
PlatColorRef plat_set_text_color(PlatDc *dc, PlatColorRef colour) { return PLAT_CLR_INVALID; }
PlatColorRef plat_get_text_color(PlatDc *dc) { return PLAT_CLR_INVALID; }
uint32_t plat_set_text_align(PlatDc *dc, uint32_t align) { return 0; }
uint32_t plat_get_text_align(PlatDc *dc) { return 0; }
int plat_set_poly_fill_mode(PlatDc *dc, int mode) { return 0; }
int plat_get_poly_fill_mode(PlatDc *dc) { return 0; }
int plat_set_stretch_blt_mode(PlatDc *dc, int mode) { return 0; }
int plat_get_stretch_blt_mode(PlatDc *dc) { return 0; }
int plat_set_arc_direction(PlatDc *dc, int direction) { return 0; }
int plat_get_arc_direction(PlatDc *dc) { return 0; }
int plat_set_graphics_mode(PlatDc *dc, int mode) { return 0; }
int plat_get_graphics_mode(PlatDc *dc) { return 0; }
// The old limit is not written, so a caller that wants to restore it must give its variable a
// value first.
int plat_set_miter_limit(PlatDc *dc, double limit, double *old) { return 0; }
int plat_set_brush_org(PlatDc *dc, int x, int y, PlatPoint *old) { return 0; }
int plat_get_current_position(PlatDc *dc, PlatPoint *position) { return 0; }
int plat_set_world_transform(PlatDc *dc, const PlatXform &xform) { return 0; }
int plat_get_world_transform(PlatDc *dc, PlatXform *xform) { return 0; }
int plat_modify_world_transform(PlatDc *dc, const PlatXform *xform, int mode) { return 0; }
// The output transform keeps its earlier contents, even when both inputs are valid.
int plat_combine_transform(PlatXform *out, const PlatXform &first, const PlatXform &second) { return 0; }
int plat_scale_viewport_ext(PlatDc *dc, int x_num, int x_den, int y_num, int y_den, PlatPoint *old) { return 0; }
int plat_scale_window_ext(PlatDc *dc, int x_num, int x_den, int y_num, int y_den, PlatPoint *old) { return 0; }
int plat_offset_viewport_org(PlatDc *dc, int dx, int dy, PlatPoint *old) { return 0; }
int plat_offset_window_org(PlatDc *dc, int dx, int dy, PlatPoint *old) { return 0; }
// This getter and the three after it leave the point unset, so only the zero result shows that
// nothing was read.
int plat_get_window_ext(PlatDc *dc, PlatPoint *ext) { return 0; }
int plat_get_viewport_ext(PlatDc *dc, PlatPoint *ext) { return 0; }
int plat_get_window_org(PlatDc *dc, PlatPoint *org) { return 0; }
int plat_get_viewport_org(PlatDc *dc, PlatPoint *org) { return 0; }
// The points stay as they were. plat_get_path and plat_get_clip_box convert in place and ignore
// the result, so with this body they would hand out device coordinates.
int plat_dp_to_lp(PlatDc *dc, PlatPoint *points, int count) { return 0; }
// No position is kept, so a following plat_line_to has no start point from here.
int plat_move_to(PlatDc *dc, int x, int y, PlatPoint *old) { return 0; }
int plat_line_to(PlatDc *dc, int x, int y) { return 0; }
int plat_polyline(PlatDc *dc, const PlatPoint *points, int count) { return 0; }
int plat_polyline_to(PlatDc *dc, const PlatPoint *points, int count) { return 0; }
int plat_poly_polyline(PlatDc *dc, const PlatPoint *points, const uint32_t *counts, int polylines) { return 0; }
int plat_poly_bezier(PlatDc *dc, const PlatPoint *points, int count) { return 0; }
int plat_poly_bezier_to(PlatDc *dc, const PlatPoint *points, int count) { return 0; }
int plat_poly_draw(PlatDc *dc, const PlatPoint *points, const uint8_t *types, int count) { return 0; }
int plat_arc(PlatDc *dc, int left, int top, int right, int bottom, int x_start, int y_start, int x_end, int y_end) { return 0; }
int plat_arc_to(PlatDc *dc, int left, int top, int right, int bottom, int x_start, int y_start, int x_end, int y_end) { return 0; }
int plat_angle_arc(PlatDc *dc, int x, int y, uint32_t radius, double start, double sweep) { return 0; }
int plat_polygon(PlatDc *dc, const PlatPoint *points, int count) { return 0; }
int plat_poly_polygon(PlatDc *dc, const PlatPoint *points, const int *counts, int polygons) { return 0; }
int plat_rectangle(PlatDc *dc, int left, int top, int right, int bottom) { return 0; }
int plat_round_rect(PlatDc *dc, int left, int top, int right, int bottom, int corner_width, int corner_height) { return 0; }
int plat_ellipse(PlatDc *dc, int left, int top, int right, int bottom) { return 0; }
int plat_chord(PlatDc *dc, int left, int top, int right, int bottom, int x_start, int y_start, int x_end, int y_end) { return 0; }
int plat_pie(PlatDc *dc, int left, int top, int right, int bottom, int x_start, int y_start, int x_end, int y_end) { return 0; }
// The invalid colour is also what the working version returns for a point outside the clip, so
// callers that handle that case handle this one.
PlatColorRef plat_set_pixel(PlatDc *dc, int x, int y, PlatColorRef colour) { return PLAT_CLR_INVALID; }
PlatColorRef plat_get_pixel(PlatDc *dc, int x, int y) { return PLAT_CLR_INVALID; }
// This does not pass the call on to plat_ext_flood_fill as the working version does, so replacing
// one of the two bodies does not bring the other to life.
int plat_flood_fill(PlatDc *dc, int x, int y, PlatColorRef border) { return 0; }
int plat_ext_flood_fill(PlatDc *dc, int x, int y, PlatColorRef colour, int type) { return 0; }
int plat_pat_blt(PlatDc *dc, int x, int y, int width, int height, uint32_t rop) { return 0; }
int plat_fill_rect(PlatDc *dc, const PlatRect &rect, PlatObject *brush) { return 0; }
int plat_frame_rect(PlatDc *dc, const PlatRect &rect, PlatObject *brush) { return 0; }
int plat_invert_rect(PlatDc *dc, const PlatRect &rect) { return 0; }
int plat_fill_rgn(PlatDc *dc, const PlatObject *region, PlatObject *brush) { return 0; }
int plat_paint_rgn(PlatDc *dc, const PlatObject *region) { return 0; }
int plat_frame_rgn(PlatDc *dc, const PlatObject *region, PlatObject *brush, int width, int height) { return 0; }
int plat_invert_rgn(PlatDc *dc, const PlatObject *region) { return 0; }
// Zero tells the caller that no bracket was opened, and no drawing call is recorded after it.
int plat_begin_path(PlatDc *dc) { return 0; }
int plat_end_path(PlatDc *dc) { return 0; }
int plat_close_figure(PlatDc *dc) { return 0; }
int plat_abort_path(PlatDc *dc) { return 0; }
int plat_fill_path(PlatDc *dc) { return 0; }
int plat_stroke_path(PlatDc *dc) { return 0; }
int plat_stroke_and_fill_path(PlatDc *dc) { return 0; }
int plat_select_clip_path(PlatDc *dc, int mode) { return 0; }
int plat_flatten_path(PlatDc *dc) { return 0; }
int plat_widen_path(PlatDc *dc) { return 0; }
// Zero here reads as a path without points, while the working version returns -1 when no finished
// path exists.
int plat_get_path(PlatDc *dc, PlatPoint *points, uint8_t *types, int max) { return 0; }
// Null is also the working version's answer when no path is ready.
PlatObject *plat_path_to_region(PlatDc *dc) { return nullptr; }
int plat_intersect_clip_rect(PlatDc *dc, int left, int top, int right, int bottom) { return 0; }
int plat_exclude_clip_rect(PlatDc *dc, int left, int top, int right, int bottom) { return 0; }
int plat_offset_clip_rgn(PlatDc *dc, int dx, int dy) { return 0; }
int plat_select_clip_rgn(PlatDc *dc, const PlatObject *region) { return 0; }
int plat_ext_select_clip_rgn(PlatDc *dc, const PlatObject *region, int mode) { return 0; }
int plat_get_clip_box(PlatDc *dc, PlatRect *box) { return 0; }
// Zero is the same answer the working version gives when no clip is set, and in both cases the
// region object is left as it was.
int plat_get_clip_rgn(PlatDc *dc, PlatObject *region) { return 0; }
