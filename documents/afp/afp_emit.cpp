// The page-text writers of AFP extraction: the drawing calls of the text,
// graphics and image handlers become keyword lines, in points.
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <vector>

#include "core/memory.h"
#include "core/slot.h"
#include "documents/afp/afp_page_text.h"
#include "documents/afp/afp_state.h"
#include "platform/gdi_text.h"

namespace {

// Page text past this is refused: a page holds far less.
constexpr size_t kLargestText = size_t(1) << 28;
// Characters of one page past this are refused likewise (a page of 4-point
// text holds some 40000).
constexpr int64_t kMostCharacters = 1000000;

// The colour holds red in its low byte, then green, then blue: 0x0000FF is written as "255 0 0".
void put_colour(AfpReaderState *st, const char *keyword, uint32_t colour) {
  afp_text_printf(st, "/%s %d %d %d\n", keyword, int(colour & 255), int(colour >> 8 & 255),
                  int(colour >> 16 & 255));
}

// A point of a text frame turned onto the page, as rules are turned.
void turn(const AfpReaderState *st, uint32_t orientation, double *x, double *y) {
  // The inputs are copied first because each case writes *x before *y. On a page 600 pixels wide,
  // the point (100, 50) turned by 90 degrees becomes (550, 100).
  const double i = *x, b = *y, w = st->width, h = st->height;
  switch (afp_orientation_degrees(orientation)) {
    case 90: *x = w - b, *y = i; break;
    case 180: *x = w - i, *y = h - b; break;
    case 270: *x = b, *y = h - i; break;
    default: break;
  }
}

// A number as "%.2f" writes it, appended at `out`: the characters written.
// Values far from ties are formatted here (a page's characters are many).
size_t fixed2(double v, char *out) {
  // Scaling by 100 can round a value onto or across a half, so anything within 1e-6 of a tie goes
  // to snprintf, which rounds from the exact value. Values of 1e12 and above, infinities and NaN
  // take that way too, as the negated test is true for NaN.
  const double scaled = v * 100;
  const double frac = std::fabs(scaled - std::trunc(scaled));
  if (!(std::fabs(v) < 1e12) || std::fabs(frac - 0.5) < 1e-6) {
    char line[400];
    const int n = std::snprintf(line, sizeof line, "%.2f", v);
    const size_t k = n > 0 && size_t(n) < sizeof line ? size_t(n) : 0;
    std::memcpy(out, line, k);
    return k;
  }
  // The value is now whole hundredths, below about 1e14, so its digits fit the array. They come
  // out lowest first, and at least three are made so that a zero stands before the point: 0.05
  // gives n = 5, digits 5, 0, 0, and the text "0.05".
  int64_t n = int64_t(std::nearbyint(std::fabs(scaled)));
  char digits[24];
  int k = 0;
  do {
    digits[k++] = char('0' + n % 10);
    n /= 10;
  } while (n > 0 || k < 3);
  size_t w = 0;
  // The sign is taken from v itself, so -0.001 gives "-0.00", as printf does.
  if (std::signbit(v)) out[w++] = '-';
  while (k > 2) out[w++] = digits[--k];
  out[w++] = '.';
  out[w++] = digits[1];
  out[w++] = digits[0];
  return w;
}

// The advance of one character in the selected font, pixels; the advances
// of a font are measured once for each byte.
double measured_advance(AfpReaderState *st, uint8_t byte) {
  static_assert(sizeof(PlatLogFont) <= sizeof st->advance_font, "the font key holds a logical font");
  if (st->dc == nullptr) return 0;
  PlatLogFont font{};
  const PlatFont *selected = plat_dc_font(st->dc);
  if (selected != nullptr) plat_font_logfont(selected, &font);
  // The logical font is the key of the width table. When another font is selected, every entry
  // goes back to -1, meaning not measured; without this, widths of the former font would be used.
  if (std::memcmp(&font, st->advance_font, sizeof font) != 0) {
    std::memcpy(st->advance_font, &font, sizeof font);
    for (int16_t &a : st->advances) a = -1;
  }
  if (st->advances[byte] < 0) {
    PlatSize size{};
    const char c = char(byte);
    // A failed, non-positive or too large extent is stored as 0, not -1, so the byte isn't
    // measured again. The upper bound keeps the value within int16_t.
    st->advances[byte] = int16_t(plat_get_text_extent(st->dc, &c, 1, &size) && size.cx > 0 && size.cx < 0x7FFF
                                     ? size.cx
                                     : 0);
  }
  return st->advances[byte];
}

}  // namespace

// ---- The text block ------------------------------------------------------------------

int afp_text_begin(AfpReaderState *st) {
  // If the allocation fails, the capacity is 0 and text_failed is set, so later writes do nothing.
  // The block belongs to the state until afp_extract_text takes it out and clears the pointer
  // before closing the state.
  st->text = static_cast<char *>(mem_alloc(AFP_TEXT_START));
  st->text_used = 0;
  st->text_capacity = st->text != nullptr ? AFP_TEXT_START : 0;
  st->text_failed = st->text == nullptr;
  st->text_chars = 0;
  if (st->text != nullptr) st->text[0] = 0;
  std::memset(st->advance_font, 0xFF, sizeof st->advance_font);  // no font measured yet
  for (int16_t &a : st->advances) a = -1;
  return st->text != nullptr ? 0 : -1;
}

// Success means that n bytes and a closing NUL fit after text_used, hence the strict comparison.
// Growing moves the block, so pointers into st->text don't outlast this call.
int afp_text_room(AfpReaderState *st, size_t n) {
  if (st->text == nullptr || st->text_failed) return -1;
  if (st->text_capacity - st->text_used > n) return 0;
  // At least the room asked for and the growth step; half as much again
  // as the block had, so that a long page is copied only a few times.
  size_t grown = st->text_used + n + AFP_TEXT_GROWTH;
  if (grown < st->text_capacity + st->text_capacity / 2) grown = st->text_capacity + st->text_capacity / 2;
  // Near the limit the growth step is given up before the request is: the block takes the largest
  // size as long as the bytes and their NUL still fit.
  if (grown > kLargestText && st->text_used + n + 1 <= kLargestText) grown = kLargestText;
  char *block = grown <= kLargestText ? static_cast<char *>(mem_alloc(grown)) : nullptr;
  if (block == nullptr) {
    // The failure is lasting. Every later request is refused, so text can't continue after a gap,
    // and write_page returns an error at the end.
    st->text_failed = 1;
    return -1;
  }
  // The extra byte carries the closing NUL along.
  std::memcpy(block, st->text, st->text_used + 1);
  mem_free(st->text);
  st->text = block;
  st->text_capacity = grown;
  return 0;
}

int afp_text_reserve(AfpReaderState *st) { return afp_text_room(st, AFP_TEXT_ROOM); }

// The bytes may hold zeros, as image data does; text_used, not the NUL, tells the length. They
// must not lie inside st->text, since growing frees the old block.
void afp_text_put(AfpReaderState *st, const void *bytes, size_t n) {
  if (afp_text_room(st, n) != 0) return;
  std::memcpy(st->text + st->text_used, bytes, n);
  st->text_used += n;
  st->text[st->text_used] = 0;
}

void afp_text_printf(AfpReaderState *st, const char *format, ...) {
  va_list args;
  va_start(args, format);
  // The first formatting uses up args, so a second pass for a long line needs its own copy.
  va_list again;
  va_copy(again, args);
  char line[256];  // most lines are short: formatted once
  const int n = std::vsnprintf(line, sizeof line, format, args);
  va_end(args);
  if (n >= 0 && size_t(n) < sizeof line) {
    afp_text_put(st, line, size_t(n));
  } else if (n >= 0 && afp_text_room(st, size_t(n)) == 0) {
    // Lines of 256 characters or more are formatted straight into the block. The room check has
    // left space for the NUL that vsnprintf adds.
    std::vsnprintf(st->text + st->text_used, size_t(n) + 1, format, again);
    st->text_used += size_t(n);
  }
  va_end(again);
}

// At 300 dpi, 150 pixels become 36 points. With no resolution set, the value passes through
// unchanged.
double afp_points(const AfpReaderState *st, double pixels) {
  return st->dpi > 0 ? pixels * 72.0 / st->dpi : pixels;
}

// ---- Text ----------------------------------------------------------------------------

double afp_emit_text(AfpReaderState *st, const uint8_t *text, double x, double y, int n,
                     int fixed_pitch, int increment, double variable_space, uint32_t colour,
                     uint32_t orientation) {
  if (text == nullptr || n <= 0 || st->text_failed) return x;
  put_colour(st, "Color", colour);
  afp_text_printf(st, "/PageRotate %d\n", afp_orientation_degrees(orientation));
  const int step = st->unicode ? 2 : 1;
  const double ysize = afp_points(st, st->font_height);
  // n counts bytes. Two-byte text starts at index 1 and steps by 2, so the second byte of each
  // pair is used: 00 41 gives 0x41.
  for (int i = step - 1; i < n; i += step) {
    const uint8_t c = text[i];
    double advance;
    if (fixed_pitch)
      advance = increment;
    else if (c == ' ' && variable_space > 0)
      advance = variable_space;
    else
      advance = measured_advance(st, c);
    // Only written characters count. Passing the limit marks the whole text as failed, so the
    // extraction returns an error instead of a shortened page.
    if (c != 0 && ++st->text_chars > kMostCharacters) st->text_failed = 1;
    if (st->text_failed) break;
    if (c != 0) {  // a NUL marks no character in page text
      // Four numbers of up to about 313 characters each, for the largest doubles, fit here with
      // their keywords; fixed2 and put check no bounds themselves.
      char run[4 * 420];
      size_t w = 0;
      auto put = [&](const char *s) {
        const size_t n = std::strlen(s);
        std::memcpy(run + w, s, n);
        w += n;
      };
      put("/Xpos ");
      w += fixed2(afp_points(st, x), run + w);
      put("\n/Ypos ");
      w += fixed2(afp_points(st, y), run + w);
      put("\n/Xsize ");
      w += fixed2(afp_points(st, advance), run + w);
      put("\n/Ysize ");
      w += fixed2(ysize, run + w);
      put("\n%%SOT\n");
      run[w++] = char(c);
      put("\n%%EOT\n");
      afp_text_put(st, run, w);
    }
    // A NUL writes nothing but still moves the position. The final x is returned, so a caller can
    // go on from the end of the run.
    x += advance;
  }
  return x;
}

void afp_emit_font(AfpReaderState *st, const char *face, int height, int bold, int italic) {
  // The name ends at the first space, at a NUL or at AFP_FACE_MAX, so "Courier New" is written as
  // "Courier" and face needs no NUL if it fills its field.
  size_t n = 0;
  while (n < AFP_FACE_MAX && face[n] != 0 && face[n] != ' ') ++n;
  afp_text_printf(st, "/Font\n/FontName %.*s\n/FontHeight %.2f\n/FontBold %d\n/FontItalic %d\n",
                  int(n), face, afp_points(st, height), bold, italic);
  ++st->emitted_fonts;
}

void afp_emit_font_metrics(AfpReaderState *st, const char *face, int height, int bold, int italic) {
  afp_emit_font(st, face, height, bold, italic);
  PlatTextMetrics m{};
  // The font lines are already written by now; without a context, a positive height or metrics,
  // only the lines below are left out. The height divides in units: an ascent of 32 at height 40
  // gives 800.
  if (st->dc == nullptr || height <= 0 || !plat_get_text_metrics(st->dc, &m)) return;
  // Units of 1000 to the em.
  auto units = [height](double pixels) { return int(std::lround(pixels * 1000.0 / height)); };
  afp_text_printf(st, "/FontAscent %d\n/FontDescent %d\n/FontBBox [%d %d %d %d]\n",
                  units(m.ascent), -units(m.descent), 0, -units(m.descent),
                  units(m.max_char_width), units(m.ascent));
  int widths[256] = {};
  // If the plain widths can't be had, the three ABC parts are summed instead; if both calls fail,
  // the widths stay 0.
  if (!plat_get_char_width(st->dc, 0, 255, widths)) {
    PlatAbc abc[256] = {};
    if (plat_get_char_abc_widths(st->dc, 0, 255, abc))
      for (int i = 0; i < 256; ++i) widths[i] = abc[i].a + int(abc[i].b) + abc[i].c;
  }
  std::string line = "/FontWidths [";
  char number[16];
  for (int w : widths) {
    std::snprintf(number, sizeof number, "%d ", units(w));
    line += number;
  }
  line += "]\n";
  afp_text_put(st, line.data(), line.size());
}

// ---- Rules and paths -----------------------------------------------------------------

void afp_emit_line(AfpReaderState *st, double x0, double y0, double x1, double y1, uint32_t colour,
                   uint32_t orientation, int thickness) {
  turn(st, orientation, &x0, &y0);
  turn(st, orientation, &x1, &y1);
  // In an open path the segment runs on from the current point: x0, y0 and the colour are not
  // written, and afp_emit_end_path gives the colour for the whole path. Thin lines outside a path
  // set both themselves.
  if (thickness < 2 || st->path_open) {
    if (!st->path_open) {
      put_colour(st, "Color", colour);
      afp_emit_moveto(st, x0, y0);
    }
    afp_text_printf(st, "/Line %.2f %.2f\n", afp_points(st, x1), afp_points(st, y1));
    return;
  }
  // A thick rule becomes a filled box with the two points as opposite corners. Turning may swap
  // their order, so the lower left values come from fmin and the size from fabs.
  put_colour(st, "FillColor", colour);
  afp_text_printf(st, "/FilledRectangle %.2f %.2f %.2f %.2f\n", afp_points(st, std::fmin(x0, x1)),
                  afp_points(st, std::fmin(y0, y1)), afp_points(st, std::fabs(x1 - x0)),
                  afp_points(st, std::fabs(y1 - y0)));
}

// The point is taken in page pixels, already turned; afp_emit_line turns its ends before calling.
void afp_emit_moveto(AfpReaderState *st, double x, double y) {
  afp_text_printf(st, "/Moveto %.2f %.2f\n", afp_points(st, x), afp_points(st, y));
}

void afp_emit_start_path(AfpReaderState *st) {
  afp_text_put(st, "/StartPath\n", 11);
  st->path_open = 1;
}

// The colour goes before /EndPath, and clearing path_open makes later lines and curves write their
// own colour again.
void afp_emit_end_path(AfpReaderState *st, uint32_t colour) {
  put_colour(st, "Color", colour);
  afp_text_put(st, "/EndPath\n", 9);
  st->path_open = 0;
}

void afp_emit_curve(AfpReaderState *st, double x, double y, double c1x, double c1y, double c2x,
                    double c2y, double ex, double ey, uint32_t colour) {
  if (!st->path_open) put_colour(st, "Color", colour);
  afp_emit_moveto(st, x, y);
  afp_text_printf(st, "/Curve %.2f %.2f %.2f %.2f %.2f %.2f\n", afp_points(st, c1x),
                  afp_points(st, c1y), afp_points(st, c2x), afp_points(st, c2y), afp_points(st, ex),
                  afp_points(st, ey));
}

// ---- Images --------------------------------------------------------------------------

void afp_emit_image(AfpReaderState *st, int slot, double x, double y, double width, double height,
                    int mask) {
  BitmapHeaderBlock h{};
  if (IMGLOW_get_bitmap_header(slot, &h) != 0 || h.width <= 0 || h.height <= 0) return;
  const int bits = h.bits;
  if (bits != 1 && bits != 4 && bits != 8 && bits != 24) return;
  const int colours = bits == 24 ? 0 : 1 << bits;
  const int64_t row = dib_bytes_per_line(h.width, bits);
  // This counts exactly the bytes between the SOI line and the newline before EOI: header, four
  // bytes for each palette entry, and rows. With 8 bits, 50 lines and rows of 100 bytes, it is
  // IMG_HEADER_BYTES + 1024 + 5000. 64-bit arithmetic and the limit below keep the later casts in
  // range.
  const int64_t length = IMG_HEADER_BYTES + int64_t(colours) * 4 + row * h.height;
  if (row <= 0 || length > int64_t(kLargestText)) return;
  std::vector<uint8_t> rows(static_cast<size_t>(row));
  // The image and its lines in one piece, with room to spare after it.
  if (afp_text_room(st, size_t(length) + 1024) != 0) return;
  afp_text_printf(st,
                  "/Image\n/ImageWidth %d\n/ImageHeight %d\n/Bitsperpixel %d\n/Compression IMAGE\n"
                  "/Mask %d\n/Length %d\n%%%%SOI\n",
                  int(h.width), int(h.height), bits, bits == 1 ? mask : 0, int(length));
  // The header is changed in a copy, as h still supplies the palette and height. It describes
  // plain uncompressed rows, and colours_used of 0 means the full palette for the bit depth, which
  // matches the entries written.
  BitmapHeaderBlock dib = h;
  dib.size = IMG_HEADER_BYTES;
  dib.compression = 0;
  dib.image_size = uint32_t(row * h.height);
  dib.colours_used = 0;
  dib.colours_important = 0;
  afp_text_put(st, &dib, IMG_HEADER_BYTES);
  // The slot's own palette: an image keeps its colours.
  afp_text_put(st, h.palette, size_t(colours) * sizeof(PaletteEntry));
  // A bitmap with positive height stores its bottom line first, so the lines are read in reverse.
  for (int r = h.height - 1; r >= 0; --r) {
    // A line that can't be read is written as zeros, which keeps the data at the length already
    // announced.
    if (IMGLOW_get_raster(slot, rows.data(), r, 0) < 0) std::memset(rows.data(), 0, rows.size());
    afp_text_put(st, rows.data(), rows.size());
  }
  afp_text_printf(st, "\n%%%%EOI\n/DrawImage %f %f %f %f\n", afp_points(st, x), afp_points(st, y),
                  afp_points(st, width), afp_points(st, height));
}
