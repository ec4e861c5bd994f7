// IMNET text pages: a header of layout fields and a font id, then 8-bit text
// that is drawn in bold "Courier New" at 200 dpi as a 1-bit page.
#include <cmath>
#include <cstring>

#include "codecs/bilevel/doc_raster.h"
#include "core/readers.h"
#include "core/settings.h"
#include "core/stream.h"
#include "documents/text/text_face.h"
#include "documents/text/text_render.h"
#include "korvex.h"

namespace {

constexpr int kDpi = 200;
// The fields end at 30; the text starts 75 bytes into the page.
constexpr int kTextOffset = 75;
constexpr int kFontId = 20, kFontIdBytes = 10;
// A page the header sizes beyond 40 inches a side is not a text page.
constexpr int kLargestSide = 40000;

struct ImnetHeader {
  int chars_per_line, lines_per_page, line_spacing, char_spacing;  // spacings in 1/1200 inch
  int margin_a, margin_b, rotation;
  char font_id[kFontIdBytes + 1];
};

int le16s(const uint8_t *p) { return int16_t(uint16_t(p[0] | p[1] << 8)); }

ImnetHeader parse_header(const uint8_t *h) {
  ImnetHeader r{};
  r.chars_per_line = le16s(h + 6);
  r.lines_per_page = le16s(h + 8);
  r.line_spacing = le16s(h + 10);
  r.char_spacing = le16s(h + 12);
  r.margin_a = le16s(h + 14);
  r.margin_b = le16s(h + 16);
  r.rotation = le16s(h + 18);
  std::memcpy(r.font_id, h + kFontId, kFontIdBytes);
  return r;
}

// The character cell (width, height) of a font id, in 1/1200 inch.
void font_cell(const char *id, int *d, int *e) {
  static const char *const kMedium[] = {"GPR180.200", "GPFONT.200"};
  static const char *const kSmall[] = {"GPR90.200", "GPR90.300", "GPR090.300", "GPR270.200",
                                       "GPR270.300"};
  *d = 120;
  *e = 200;
  for (const char *m : kMedium)
    if (std::strcmp(id, m) == 0) *d = 80, *e = 133;
  for (const char *s : kSmall)
    if (std::strcmp(id, s) == 0) *d = 60, *e = 100;
}

int64_t thousandths(double twelve_hundredths) {
  return int64_t(std::trunc(twelve_hundredths / 1.2));
}

// The layout of the page: the settings (page size and margins in 1/1000
// inch), the line spacing in 1/1000 inch and the character extra in pixels.
struct ImnetLayout {
  AsciiAttributes attributes;
  int line_spacing;
  int char_extra;
};

int imnet_layout(const ImnetHeader &h, ImnetLayout *out) {
  int d, e;
  font_cell(h.font_id, &d, &e);
  const bool turned = h.rotation == 90 || h.rotation == 270;
  int64_t width = 8500, height = 11000;
  if (turned) {
    width = 11000;
    height = 8500;
  } else if (h.char_spacing > 1) {
    width = 500 + thousandths(double(h.char_spacing + d) * h.chars_per_line);
    height = 1000 + thousandths(double(h.line_spacing + e) * h.lines_per_page);
  }
  if (width > kLargestSide || height > kLargestSide) return IMG_ERR_BAD_DATA;
  AsciiAttributes &a = out->attributes;
  a = ascii_default_attributes();
  a.flags = -1;
  a.x_resolution = a.y_resolution = kDpi;
  if (turned) {
    a.left_margin = h.margin_b ? int(thousandths(13200.0 - h.margin_b)) : 0;
    a.top_margin = h.margin_a ? int(thousandths(h.margin_a)) : 0;
  } else {
    a.left_margin = h.margin_a ? int(thousandths(h.margin_a)) : 0;
    a.top_margin = h.margin_b ? int(thousandths(h.margin_b)) : 0;
  }
  a.right_margin = 1000;
  a.bottom_margin = 0;
  a.tab_size = 1;
  const ProcessSettings &s = process_settings();
  if (s.imnet_page_width != 0 && s.imnet_page_height != 0) {
    width = int64_t(s.imnet_page_width) * 1000 / kDpi;
    height = int64_t(s.imnet_page_height) * 1000 / kDpi;
  }
  if (width > INT32_MAX || height > INT32_MAX) return IMG_ERR_BAD_DATA;
  a.page_width = int(width);
  a.page_height = int(height);
  a.font_height = e * kDpi / 1200;
  a.lines_per_page = h.lines_per_page;
  a.bold = 1;
  a.italic = 0;
  std::strcpy(a.face_name, "Courier New");
  out->line_spacing = h.line_spacing ? int(std::trunc(h.line_spacing / 1.2 + 0.5)) : 5000;
  out->char_extra = h.char_spacing ? h.char_spacing * kDpi / 1000 - 1 : 0;
  // Lines per page only names the page's lines; a negative count is no layout.
  if (a.lines_per_page < 0) a.lines_per_page = 0;
  return ascii_attributes_check(a);
}

// Line k at top + k font heights + k line spacings; lines run to the page's
// right edge and are never broken. False when the reader's buffers could
// not be had.
bool draw_lines(StreamRecord *stream, int64_t start, const ImnetLayout &layout,
                const TextGeometry &g, TextFace &face) {
  const AsciiAttributes &a = layout.attributes;
  const int64_t spacing = int64_t(layout.line_spacing) * kDpi / 1000;
  const int64_t line_height = a.font_height + spacing;
  const int64_t limit = int64_t(g.page_height) - 2 * line_height - g.bottom;
  TextLineReader reader(stream, start, TextLineRules{0, a.tab_size, true},
                        TextMeasure{nullptr, nullptr}, false);
  if (!reader.ready()) return false;
  TextLine line;
  for (int64_t k = 0; reader.next(&line) > 0; ++k) {
    const int64_t y = g.top + k * a.font_height + k * int64_t(layout.line_spacing) * kDpi / 1000;
    if (line.length > 0 && y < g.page_height)
      face.draw_line(line.units, line.length, g.left, int(y), g.page_width,
                     int(y + line_height < g.page_height ? y + line_height : g.page_height));
    if (y + line_height >= limit) break;
  }
  return true;
}

}  // namespace

extern "C" KORV_READER(imnet_text_read) {
  if (!stream || !header || !line) return IMG_ERR_BAD_DATA;
  const int64_t offset = raster_start_offset(first, stream);
  if (offset < 0) return int(offset);
  // The page must hold its header up to where its text starts.
  uint8_t h[kTextOffset];
  if (stream_read_full_at(stream, offset, h, kTextOffset) != kTextOffset) return IMG_ERR_READ;
  ImnetLayout layout;
  if (imnet_layout(parse_header(h), &layout) < 0) return IMG_ERR_BAD_DATA;
  const TextGeometry g = text_geometry(layout.attributes);
  TextFontRequest font = text_font_request(layout.attributes, g);
  TextFace face(font);
  if (!face.ready()) return IMG_ERR_NO_MEMORY;
  BitmapHeaderBlock bitmap;
  text_page_header(&bitmap, g);
  if (!face.attach_page(bitmap)) return IMG_ERR_NO_MEMORY;
  int rc = header(&bitmap, user);
  if (rc < 0) return rc;
  if (layout.char_extra != 0) face.set_character_extra(layout.char_extra);
  if (!draw_lines(stream, offset + kTextOffset, layout, g, face)) return IMG_ERR_NO_MEMORY;
  return text_deliver_rows(face, bitmap, line, user);
}
