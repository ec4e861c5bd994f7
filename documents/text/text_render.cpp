// Steps the text page renderers share.
#include "documents/text/text_render.h"

#include <cstring>

#include "core/memory.h"
#include "core/slot.h"
#include "korvex.h"

PageFlow text_page_flow(const TextPageSetup &setup, TextFace &face) {
  const TextGeometry &g = setup.geometry;
  return page_flow(g.top, g.page_height, g.bottom, face.line_height());
}

int text_deliver_rows(TextFace &face, const BitmapHeaderBlock &bitmap, LineSink line, void *user) {
  const int length = dib_bytes_per_line(bitmap.width, 1);
  uint8_t *row = static_cast<uint8_t *>(mem_alloc(size_t(length)));
  if (row == nullptr) return IMG_ERR_NO_MEMORY;
  // page_row() takes a header it may write to, so it gets a copy and the caller's stays unchanged.
  BitmapHeaderBlock wanted = bitmap;
  int rc = 0;
  for (int i = 0; i < bitmap.height && rc >= 0; ++i) {
    // A row that cannot be read is delivered as white paper, and the page goes on. The same buffer
    // serves every row, so a sink that needs a row later must copy it.
    if (!face.page_row(&wanted, i, row)) std::memset(row, 0xFF, size_t(length));
    rc = line(row, user, i, length);
  }
  mem_free(row);
  // Positive results from the sink do not stop the loop and are returned as 0.
  return rc < 0 ? rc : 0;
}
