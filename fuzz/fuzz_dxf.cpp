// Fuzz target: the drawing kit's DXF reader (ASCII and binary), then the
// display list and the SVG writer over every layout, with the layers chosen
// by the input's length.
#include <cstdint>
#include <cstring>

#include "cadplugin/kit/kit.h"

// The font library behind the text keeps caches that it never frees.
extern "C" const char *__lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size == 0 || size > (1 << 20)) return 0;
  try {
    cadkit::Database db;
    cadkit::read_drawing(data, size, db);
    for (cadkit::Layer *layer : db.live_layers()) (void)layer->color.display_text();
    const int32_t list[3] = {int32_t(size % 3), int32_t(size % 3 + 1), -1};
    if (size % 2) cadkit::filter_layers(db, list);
    const int pages = cadkit::count_pages(db);
    for (int i = 0; i < pages && i < 4; ++i) {
      const std::string name = cadkit::layout_by_index(db, i);
      const cadkit::Layout *layout = db.find_layout(name);
      if (layout == nullptr) continue;
      const cadkit::LayoutPicture picture =
          cadkit::draw_layout(db, *layout, cadkit::light_background_palette(), 1.02);
      (void)cadkit::render_svg(picture, 64, 48, std::string());
      if (i == 0 && size % 4 == 1) (void)cadkit::render_raster(picture, 32, 24, cadkit::Rgb{0, 0, 0});
    }
  } catch (const cadkit::KitError &) {
  }
  return 0;
}
