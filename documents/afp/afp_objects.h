// Helpers of the object handlers (graphics, images, bar codes, overlays):
// field data read into blocks of the AFP allocator, the next field of an
// object, unit conversion, and painting a slot onto the page.
#pragma once

#include <cstddef>
#include <cstdint>

#include "documents/afp/afp_state.h"

// The page-text writers belong to the page-text files; bound weakly, so
// that a build without them passes over what they would write.
#define AFP_OBJECTS_WEAK __attribute__((weak))
void afp_emit_line(AfpReaderState *st, double x0, double y0, double x1, double y1, uint32_t colour,
                   uint32_t orientation, int thickness) AFP_OBJECTS_WEAK;
void afp_emit_moveto(AfpReaderState *st, double x, double y) AFP_OBJECTS_WEAK;
void afp_emit_start_path(AfpReaderState *st) AFP_OBJECTS_WEAK;
void afp_emit_end_path(AfpReaderState *st, uint32_t colour) AFP_OBJECTS_WEAK;
void afp_emit_curve(AfpReaderState *st, double x, double y, double c1x, double c1y, double c2x,
                    double c2y, double ex, double ey, uint32_t colour) AFP_OBJECTS_WEAK;
void afp_emit_image(AfpReaderState *st, int slot, double x, double y, double width, double height,
                    int mask) AFP_OBJECTS_WEAK;

// A block of afp_alloc freed at the end of its scope.
class AfpBlock {
 public:
  AfpBlock() = default;
  ~AfpBlock() { afp_free(bytes_); }
  AfpBlock(const AfpBlock &) = delete;
  AfpBlock &operator=(const AfpBlock &) = delete;
  // Reads the data of the current field (`length` bytes asked, only what
  // the stream holds is read): false when no memory. size() is what came.
  bool read(AfpReaderState *st, int length);
  uint8_t *data() const { return bytes_; }
  int size() const { return size_; }

 private:
  uint8_t *bytes_ = nullptr;
  int size_ = 0;
};

// The next structured field: false at the end of the data or at a length
// that cannot hold the introducer. `field` is the identifier with its flag,
// `data` the data bytes the stream really holds; the stream is left at the
// first data byte.
bool afp_next_field(AfpReaderState *st, uint32_t *field, int *data);

// Pixels of `value` in units per 10 inches at the state's dpi; 0 for units
// below 10 (a field that names no unit gives nothing to place).
double afp_units_to_pixels(const AfpReaderState *st, double value, int units);

// The current object offset (the last Object Area Position) in pixels,
// from the scope's origin.
double afp_object_x(const AfpReaderState *st, const AfpScope *scope);
double afp_object_y(const AfpReaderState *st, const AfpScope *scope);

// Charges the part of the rectangle that lies on the page to the state's
// painting budget (a few times the page's area): false, and nothing
// charged, once the budget cannot hold it. Images and filled areas are
// painted only when it holds them, so that no page costs more than a few
// pages' worth of painting whatever its objects ask for.
bool afp_charge_paint(AfpReaderState *st, double x, double y, double width, double height);

// Paints a slot into the page at (x, y) scaled to width x height pixels,
// with the raster operation and the display's alias mode 0; the slot's
// raster operation is set back to SRCCOPY afterwards. With a tile area
// (tile_width > 0) the slot is painted at width x height repeatedly across
// and down the area from (x, y), cut at its edges.
struct AfpPaint {
  double x, y, width, height;
  uint32_t rop;
  double tile_width = 0, tile_height = 0;
};
void afp_paint_slot(AfpReaderState *st, int slot, const AfpPaint &paint);

// Gives a 1-bit slot the colour `colour` for its ink (its darker palette
// entry) and white for the other entry.
void afp_colour_bilevel_slot(int slot, uint32_t colour);

// Turns a slot by 90, 180 or 270 degrees clockwise: 0 or an error code.
int afp_turn_slot(int slot, int degrees);

// A slot's size in page pixels: its own size scaled by its resolution to
// the state's dpi (its own size when it has no resolution).
void afp_slot_page_size(const AfpReaderState *st, int slot, double *width, double *height);
