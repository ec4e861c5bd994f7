// The growable text of a raster page and the writers of its lines.
#pragma once

#include <cstddef>
#include <cstdint>

struct PageTextBuffer {
  char *text;  // mem_alloc block, NUL-terminated at `used`
  int used;
  int allocated;
};

enum PageTextCompression {
  PAGETEXT_NONE = 0,
  PAGETEXT_JPEG = 1,
  PAGETEXT_CCITT_G4 = 2,
  PAGETEXT_CCITT_G3 = 3,
  PAGETEXT_CCITT_G32D = 4,
  PAGETEXT_MMR = 5,
  PAGETEXT_IMAGE = 6,
};

// Each writer returns 0, or IMG_ERR_NO_MEMORY when the block cannot grow
// (the text is then released and the buffer emptied).
int pagetext_buffer_advance(PageTextBuffer *buffer);
int pagetext_write_page_header(PageTextBuffer *buffer, int page, float width, float height,
                               int x_dpi, int y_dpi);
int pagetext_write_image(PageTextBuffer *buffer, const void *data, int length, int width,
                         int height, int bits, int compression);
int pagetext_write_draw_image(PageTextBuffer *buffer, float x, float y, float width,
                              float height);
int pagetext_write_end(PageTextBuffer *buffer);
