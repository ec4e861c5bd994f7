// What the drawing fuzz targets do with a database they have read: the
// layers' colour texts, a layer filter chosen by the input's length, and
// the display list within a small budget and the SVG writer over the first
// layouts (the 32 x 24 raster device too, now and then).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "cadplugin/kit/kit.h"

// The font library behind the text keeps caches that it never frees.
extern "C" const char *__lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

// A small picture's worth of work: every limit is reached at once by the
// inputs that multiply references, instead of after seconds of drawing.
const cadkit::DrawBudget kFuzzBudget{20000, 20000, 200000, 200000};

inline void draw_every_layout(cadkit::Database &db, size_t size) {
  for (cadkit::Layer *layer : db.live_layers()) (void)layer->color.display_text();
  const int32_t list[3] = {int32_t(size % 3), int32_t(size % 3 + 1), -1};
  if (size % 2) cadkit::filter_layers(db, list);
  const int pages = cadkit::count_pages(db);
  for (int i = 0; i < pages && i < 4; ++i) {
    const std::string name = cadkit::layout_by_index(db, i);
    const cadkit::Layout *layout = db.find_layout(name);
    if (layout == nullptr) continue;
    const cadkit::LayoutPicture picture =
        cadkit::draw_layout(db, *layout, cadkit::light_background_palette(), 1.02, kFuzzBudget);
    (void)cadkit::render_svg(picture, 64, 48, std::string());
    if (i == 0 && size % 4 == 1) (void)cadkit::render_raster(picture, 32, 24, cadkit::Rgb{0, 0, 0});
  }
}
