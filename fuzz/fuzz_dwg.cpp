// Fuzz target: the drawing kit's binary drawing reader (every release's
// container, the object map and the objects), then the display list and
// the SVG writer over the layouts it finds.
#include <cstdint>

#include "cadplugin/kit/dwg_reader.h"
#include "drawing_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size == 0 || size > (4 << 20)) return 0;
  try {
    cadkit::Database db;
    cadkit::dwg_read(data, size, db);
    draw_every_layout(db, size);
  } catch (const cadkit::KitError &) {
  }
  return 0;
}
