// Fuzz target: the drawing kit's DXF reader (ASCII and binary), then the
// display list and the SVG writer over every layout, with the layers chosen
// by the input's length.
#include <cstdint>

#include "drawing_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size == 0 || size > (1 << 20)) return 0;
  try {
    cadkit::Database db;
    cadkit::read_drawing(data, size, db);
    draw_every_layout(db, size);
  } catch (const cadkit::KitError &) {
  }
  return 0;
}
