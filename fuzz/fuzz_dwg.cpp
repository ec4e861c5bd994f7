// Fuzz target: the drawing kit's binary drawing reader (every release's
// container, the object map and the objects), then the display list and
// the SVG writer over the layouts it finds.
#include <cstdint>
#include <cstring>

#include "cadplugin/kit/dwg_reader.h"
#include "cadplugin/kit/kit.h"

// The font library behind the text keeps caches that it never frees.
extern "C" const char *__lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size == 0 || size > (4 << 20)) return 0;
  try {
    cadkit::Database db;
    cadkit::dwg_read(data, size, db);
    for (cadkit::Layer *layer : db.live_layers()) (void)layer->color.display_text();
    const int pages = cadkit::count_pages(db);
    for (int i = 0; i < pages && i < 3; ++i) {
      const std::string name = cadkit::layout_by_index(db, i);
      const cadkit::Layout *layout = db.find_layout(name);
      if (layout == nullptr) continue;
      const cadkit::LayoutPicture picture =
          cadkit::draw_layout(db, *layout, cadkit::light_background_palette(), 1.02);
      (void)cadkit::render_svg(picture, 64, 48, std::string());
    }
  } catch (const cadkit::KitError &) {
  }
  return 0;
}
