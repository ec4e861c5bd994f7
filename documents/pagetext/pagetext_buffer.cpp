// Writers of the lines of a raster page into a PageTextBuffer.
#include "documents/pagetext/pagetext_buffer.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "core/memory.h"
#include "korvex.h"

namespace {

constexpr int RESERVE = 1024;
constexpr int GROWTH = 0x10000;

int lose_text(PageTextBuffer *b) {
  mem_free(b->text);
  b->text = nullptr;
  b->used = 0;
  b->allocated = 0;
  return IMG_ERR_NO_MEMORY;
}

bool grow_to(PageTextBuffer *b, int64_t size) {
  if (size > 0x7FFFFFFF - 1) return false;
  char *grown = static_cast<char *>(mem_realloc_copy(b->text, size_t(size)));
  if (grown == nullptr) return false;
  std::memset(grown + b->allocated, 0, size_t(size - b->allocated));
  b->text = grown;
  b->allocated = int(size);
  return true;
}

// One short line at the end of the text, then the advance.
int put_line(PageTextBuffer *b, const char *format, ...) {
  if (b->text == nullptr || b->allocated - b->used < RESERVE / 2) return IMG_ERR_NO_MEMORY;
  va_list args;
  va_start(args, format);
  std::vsnprintf(b->text + b->used, size_t(b->allocated - b->used), format, args);
  va_end(args);
  return pagetext_buffer_advance(b);
}

}  // namespace

int pagetext_buffer_advance(PageTextBuffer *b) {
  if (b->text == nullptr) return IMG_ERR_NO_MEMORY;
  if (b->used > b->allocated - RESERVE) {
    if (!grow_to(b, int64_t(b->allocated) + GROWTH)) return lose_text(b);
  }
  b->used += int(std::strlen(b->text + b->used));
  return 0;
}

int pagetext_write_page_header(PageTextBuffer *b, int page, float width, float height,
                               int x_dpi, int y_dpi) {
  int rc = put_line(b, "\n%%%%SOF\n");
  if (rc == 0) rc = put_line(b, "/PageNumber %d\n", page);
  if (rc == 0) rc = put_line(b, "/PageWidth %.2f\n", double(width));
  if (rc == 0) rc = put_line(b, "/PageHeight %.2f\n", double(height));
  if (rc == 0) rc = put_line(b, "/Xdpi %d\n", x_dpi);
  if (rc == 0) rc = put_line(b, "/Ydpi %d\n", y_dpi);
  return rc;
}

int pagetext_write_image(PageTextBuffer *b, const void *data, int length, int width, int height,
                         int bits, int compression) {
  static const char *const names[] = {"NONE", "JPEG", "CCITT_G4", "CCITT_G3",
                                      "CCITT_G32D", "MMR", "IMAGE"};
  if (length < 0 || (length > 0 && data == nullptr)) return IMG_ERR_BAD_DATA;
  int rc = put_line(b, "/Image\n");
  if (rc == 0) rc = put_line(b, "/ImageWidth %d\n", width);
  if (rc == 0) rc = put_line(b, "/ImageHeight %d\n", height);
  if (rc == 0) rc = put_line(b, "/Bitsperpixel %d\n", bits);
  if (rc == 0 && compression >= 0 && compression <= PAGETEXT_IMAGE)
    rc = put_line(b, "/Compression %s\n", names[compression]);
  if (rc == 0) rc = put_line(b, "/Length %d\n", length);
  if (rc == 0) rc = put_line(b, "%%%%SOI\n");
  if (rc != 0) return rc;
  if (int64_t(b->used) + length > int64_t(b->allocated) - RESERVE) {
    if (!grow_to(b, int64_t(b->allocated) + length + GROWTH)) return lose_text(b);
  }
  if (length > 0) std::memcpy(b->text + b->used, data, size_t(length));
  b->used += length;
  b->text[b->used] = 0;
  return put_line(b, "\n%%%%EOI\n");
}

int pagetext_write_draw_image(PageTextBuffer *b, float x, float y, float width, float height) {
  return put_line(b, "/DrawImage %.2f %.2f %.2f %.2f\n", double(x), double(y), double(width),
                  double(height));
}

int pagetext_write_end(PageTextBuffer *b) { return put_line(b, "\n%%%%EOF\n"); }
