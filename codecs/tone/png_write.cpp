// PNG writer (save code 43): the packed bitmap's header becomes IHDR, PLTE
// and pHYs, and its rows go top to bottom through libpng, unfiltered and
// not interlaced, into the stream.
#include <png.h>

#include <csetjmp>
#include <cstring>

#include "core/memory.h"
#include "core/slot.h"
#include "core/stream.h"
#include "core/writers.h"

namespace {

// Extra bytes past the row in the work buffer.
constexpr int kRowSlack = 1000;
// Largest value of a PNG four-byte field.
constexpr double kPngUint31Max = 2147483647.0;

// What one save writes.
struct PngLayout {
  int colour_type;   // PNG_COLOR_TYPE_*
  int palette_size;  // PLTE entries, 0 for none
  int row_bytes;     // bytes asked of the row source per row
  int pixel_bytes;   // 3 or 4 for rows whose blue and red change places
  bool drop_fourth;  // 32-bit rows written as red, green, blue
};

// The state shared with libpng's callbacks. libpng may leave a callback by
// longjmp, so nothing here (or in a frame it crosses) has a destructor.
struct PngJob {
  StreamRecord *stream;
  int error;  // first negative code met; 0 while all goes well
};

bool is_black(const PaletteEntry &e) { return e.blue == 0 && e.green == 0 && e.red == 0; }
bool is_white(const PaletteEntry &e) { return e.blue == 255 && e.green == 255 && e.red == 255; }

// Only black, white is the grey ramp of depth 1; any other pair of colours
// needs its palette.
bool bilevel_is_grey(const BitmapHeaderBlock *h) {
  return is_black(h->palette[0]) && is_white(h->palette[1]);
}

// Dots per inch to pixels per metre, within the range of the PNG field.
png_uint_32 dpi_to_ppm(int32_t dpi) {
  double v = dpi / 0.0254 + 0.5;
  return png_uint_32(v > kPngUint31Max ? kPngUint31Max : v);
}

int fail(PngJob *job, int code) {
  if (job->error == 0) job->error = code;
  return job->error;
}

// ---- libpng callbacks -------------------------------------------------------

void on_error(png_structp png, png_const_charp) {
  fail(static_cast<PngJob *>(png_get_error_ptr(png)), IMG_ERR_WRITE);
  png_longjmp(png, 1);
}

void on_warning(png_structp, png_const_charp) {}

png_voidp on_malloc(png_structp png, png_alloc_size_t n) {
  void *block = mem_alloc(size_t(n));
  if (!block) fail(static_cast<PngJob *>(png_get_mem_ptr(png)), IMG_ERR_NO_MEMORY);
  return block;
}

void on_free(png_structp, png_voidp block) { mem_free(block); }

// A failed or short write stops libpng; the stream's own negative code is
// kept, a short count becomes IMG_ERR_WRITE.
void on_write(png_structp png, png_bytep data, size_t length) {
  PngJob *job = static_cast<PngJob *>(png_get_io_ptr(png));
  while (length > 0) {
    int piece = length > size_t(IO_BLOCK_SIZE) ? IO_BLOCK_SIZE : int(length);
    int put = stream_write(job->stream, data, piece);
    if (put != piece) {
      fail(job, put < 0 ? put : IMG_ERR_WRITE);
      png_error(png, "write failed");
    }
    data += piece;
    length -= size_t(piece);
  }
}

void on_flush(png_structp) {}

// ---- Layout and rows ----------------------------------------------------------

// True when some fourth byte of the image is not 0. A 32-bit image whose
// fourth bytes are all 0 carries no alpha (the byte is unused); written as
// alpha it would be fully transparent.
int has_alpha(const BitmapHeaderBlock *h, RowSource source, SaveFrame *frame, uint8_t *row,
              int row_bytes, bool *alpha) {
  *alpha = false;
  for (int y = 0; y < h->height; ++y) {
    int rc = source(frame, row, y, row_bytes);
    if (rc < 0) return rc;
    for (int x = 0; x < h->width; ++x)
      if (row[4 * x + 3] != 0) {
        *alpha = true;
        return 0;
      }
  }
  return 0;
}

int plan_layout(const BitmapHeaderBlock *h, PngLayout *l) {
  if (h->width <= 0 || h->height <= 0) return IMG_ERR_BAD_DATA;
  l->pixel_bytes = 0;
  l->palette_size = 0;
  l->drop_fourth = false;
  switch (h->bits) {
    case 1:
      l->colour_type = bilevel_is_grey(h) ? PNG_COLOR_TYPE_GRAY : PNG_COLOR_TYPE_PALETTE;
      if (l->colour_type == PNG_COLOR_TYPE_PALETTE) l->palette_size = 2;
      break;
    case 4:
    case 8:
      l->colour_type = PNG_COLOR_TYPE_PALETTE;
      l->palette_size = 1 << h->bits;
      break;
    case 24:
      l->colour_type = PNG_COLOR_TYPE_RGB;
      l->pixel_bytes = 3;
      break;
    case 32:
      if (h->compression != IMG_COMPRESSION_BGRX) return IMG_ERR_DEPTH;  // CMYK
      l->colour_type = PNG_COLOR_TYPE_RGB_ALPHA;
      l->pixel_bytes = 4;
      break;
    default:
      return IMG_ERR_DEPTH;
  }
  l->row_bytes = dib_bytes_per_line(h->width, h->bits);
  if (l->row_bytes <= 0 || l->row_bytes > 0x7FFFFFFF - kRowSlack) return IMG_ERR_BAD_DATA;
  return 0;
}

// Blue, green, red (and fourth byte) to PNG order, in place; with
// `drop_fourth` the pixels close up to three bytes.
void to_png_order(uint8_t *row, int width, int pixel_bytes, bool drop_fourth) {
  if (drop_fourth) {
    for (int x = 0; x < width; ++x) {
      const uint8_t *p = row + 4 * x;
      uint8_t b = p[0], g = p[1], r = p[2];
      uint8_t *q = row + 3 * x;
      q[0] = r;
      q[1] = g;
      q[2] = b;
    }
    return;
  }
  for (int x = 0; x < width; ++x) {
    uint8_t *p = row + int64_t(x) * pixel_bytes;
    uint8_t t = p[0];
    p[0] = p[2];
    p[2] = t;
  }
}

void set_header(png_structp png, png_infop info, const BitmapHeaderBlock *h, const PngLayout &l) {
  int depth = h->bits < 8 ? h->bits : 8;
  png_set_IHDR(png, info, png_uint_32(h->width), png_uint_32(h->height), depth, l.colour_type,
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  // A resolution of 0 means unknown: a pHYs of 0 pixels per metre would
  // only make readers divide by zero.
  if (h->x_resolution > 0 && h->y_resolution > 0)
    png_set_pHYs(png, info, dpi_to_ppm(h->x_resolution), dpi_to_ppm(h->y_resolution),
                 PNG_RESOLUTION_METER);
  if (l.palette_size > 0) {
    png_color palette[256];
    for (int i = 0; i < l.palette_size; ++i) {
      palette[i].red = h->palette[i].red;
      palette[i].green = h->palette[i].green;
      palette[i].blue = h->palette[i].blue;
    }
    png_set_PLTE(png, info, palette, l.palette_size);
  }
}

// Everything libpng may leave by longjmp runs here; the caller owns the
// structures and the buffer and releases them whichever way this ends.
int write_image(png_structp png, png_infop info, PngJob *job, const BitmapHeaderBlock *h,
                const PngLayout *l, RowSource source, SaveFrame *frame, uint8_t *row) {
  if (setjmp(png_jmpbuf(png))) return fail(job, IMG_ERR_WRITE);
  png_set_write_fn(png, job, on_write, on_flush);
  png_set_user_limits(png, 0x7FFFFFFF, 0x7FFFFFFF);
  png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE);
  set_header(png, info, h, *l);
  png_write_info(png, info);
  for (int y = 0; y < h->height; ++y) {
    int rc = source(frame, row, y, l->row_bytes);
    if (rc < 0) return fail(job, rc);
    if (l->pixel_bytes) to_png_order(row, h->width, l->pixel_bytes, l->drop_fourth);
    png_write_row(png, row);
  }
  png_write_end(png, nullptr);
  return 0;
}

int png_save(StreamRecord *stream, const BitmapHeaderBlock *h, RowSource source,
             SaveFrame *frame) {
  if (!stream || !h || !source) return IMG_ERR_BAD_DATA;
  PngLayout layout;
  int rc = plan_layout(h, &layout);
  if (rc < 0) return rc;
  uint8_t *row = static_cast<uint8_t *>(mem_alloc(size_t(layout.row_bytes) + kRowSlack));
  if (!row) return IMG_ERR_NO_MEMORY;
  if (h->bits == 32) {
    bool alpha = false;
    if ((rc = has_alpha(h, source, frame, row, layout.row_bytes, &alpha)) < 0) {
      mem_free(row);
      return rc;
    }
    if (!alpha) {
      layout.colour_type = PNG_COLOR_TYPE_RGB;
      layout.drop_fourth = true;
    }
  }
  PngJob job{stream, 0};
  png_structp png = png_create_write_struct_2(PNG_LIBPNG_VER_STRING, &job, on_error, on_warning,
                                              &job, on_malloc, on_free);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  if (!png || !info) {
    png_destroy_write_struct(png ? &png : nullptr, nullptr);
    mem_free(row);
    return IMG_ERR_NO_MEMORY;
  }
  rc = write_image(png, info, &job, h, &layout, source, frame, row);
  png_destroy_write_struct(&png, &info);
  mem_free(row);
  return rc;
}

}  // namespace

extern "C" {

KORV_WRITER(png_write) { return png_save(stream, header, source, frame); }

}  // extern "C"
