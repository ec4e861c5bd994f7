// XPM writer (save code 35): one key character a colour for 1 and 4 bits,
// two for 8 bits, every key made from the characters from '^' on.
#include "codecs/tone/raster_io.h"
#include "core/helpers.h"
#include "core/slot.h"

using namespace raster_io;

namespace {
// Turns a palette bitmap of 1, 4 or 8 bits into XPM source text: opening lines, a values line, one
// line for each palette entry and one quoted string a row. The colour lines and the row functions
// build their keys with the same arithmetic on kKeyBase, so both must change together. Keys run
// from '^' to '}' at most, which keeps the quote and the backslash out of the strings.
constexpr int kKeyBase = 94;  // '^'

void xpm_row_1bit(const uint8_t *row, int width, Output *out) {
  for (int x = 0; x < width; ++x) out->byte(kKeyBase + ((row[x >> 3] >> (7 - (x & 7))) & 1));
}

void xpm_row_4bit(const uint8_t *row, int width, Output *out) {
  for (int x = 0; x < width; ++x) out->byte(kKeyBase + ((x & 1) ? row[x >> 1] & 15 : row[x >> 1] >> 4));
}

// Index 200 gives 200 / 32 = 6 and 200 % 32 = 8, so its key is "df".
void xpm_row_8bit_2cpp(const uint8_t *row, int width, Output *out) {
  for (int x = 0; x < width; ++x) {
    out->byte(kKeyBase + row[x] / 32);
    out->byte(kKeyBase + row[x] % 32);
  }
}
}  // namespace

extern "C" KORV_WRITER(xpm_write) {
  if (!stream || !header || !source) return IMG_ERR_BAD_DATA;
  const int bits = header->bits;
  if (bits > 8) return IMG_ERR_DEPTH;
  if (bits != 1 && bits != 4 && bits != 8) return IMG_ERR_BAD_DATA;
  const int width = header->width, height = header->height;
  const int64_t stride = dib_bytes_per_line(width, bits);
  if (width <= 0 || height <= 0 || stride <= 0) return IMG_ERR_BAD_DATA;
  const int colours = 1 << bits, cpp = bits == 8 ? 2 : 1;
  Block row;
  if (!row.allocate(uint64_t(stride) + 8)) return IMG_ERR_NO_MEMORY;
  Output out(stream);
  char text[128];
  // xpm_read checks for these two lines first and in this order; later comment lines are skipped
  // there.
  out.text("/* XPM */\nstatic char *untitled[] = {\n");
  out.text("/* width height ncolors cpp [x_hot] [y_hot] */\n");
  text_format(text, sizeof text, "\"%d %d %d %d -1 -1\",\n", width, height, colours, cpp);
  out.text(text);
  out.text("/* colors */\n");
  // Entries are written whether or not a pixel uses them, to match the colour count in the values
  // line.
  for (int i = 0; i < colours; ++i) {
    const PaletteEntry &e = header->palette[i];
    if (cpp == 1)
      text_format(text, sizeof text, "\"%c\tc #%02X%02X%02X\",\n", kKeyBase + i, e.red, e.green, e.blue);
    else
      text_format(text, sizeof text, "\"%c%c\tc #%02X%02X%02X\",\n", kKeyBase + i / 32,
                  kKeyBase + i % 32, e.red, e.green, e.blue);
    out.text(text);
  }
  out.text("/* pixels */\n");
  for (int y = 0; y < height; ++y) {
    int rc = source(frame, row.data(), y, int(stride));
    if (rc < 0) return rc;
    out.byte('"');
    if (bits == 1) xpm_row_1bit(row.data(), width, &out);
    else if (bits == 4) xpm_row_4bit(row.data(), width, &out);
    else xpm_row_8bit_2cpp(row.data(), width, &out);
    out.text(y + 1 < height ? "\",\n" : "\"};\n");
    if (out.failed()) return IMG_ERR_WRITE;
  }
  return out.result();
}
