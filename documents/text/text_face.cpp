// The text layout's font over the device context's text services.
#include "documents/text/text_face.h"

#include <cstring>

#include "core/memory.h"
#include "core/slot.h"
#include "platform/gdi.h"
#include "platform/gdi_draw.h"
#include "platform/gdi_text.h"

namespace {

constexpr int kUnits = 0x10000;

}  // namespace

TextFace::TextFace(const TextFontRequest &request) {
  // The table holds one advance for each UTF-16 unit value. Filling it with 0xFF bytes makes every
  // int16_t read -1, which advance_of() takes as not measured yet.
  advances_ = static_cast<int16_t *>(mem_alloc(sizeof(int16_t) * kUnits));
  if (advances_) std::memset(advances_, 0xFF, sizeof(int16_t) * kUnits);
  dc_ = plat_dc_create_compatible(nullptr);
  if (dc_ == nullptr) return;
  PlatLogFont lf;
  lf.height = request.height;
  lf.weight = request.weight;
  lf.italic = request.italic ? 1 : 0;
  lf.charset = 1;        // the default character set
  lf.out_precision = 4;  // TrueType faces
  lf.quality = PLAT_NONANTIALIASED_QUALITY;
  // This copies the whole name field, so request.face must be at least as long as lf.face_name.
  // The last character is then forced to zero in case the name fills the field.
  std::memcpy(lf.face_name, request.face, sizeof lf.face_name);
  lf.face_name[sizeof lf.face_name - 1] = '\0';
  font_ = plat_font_create(&lf);
  if (font_) old_font_ = plat_select_font(dc_, font_);
  // Black glyphs over the paper as it is.
  plat_set_text_color(dc_, plat_rgb(0, 0, 0));
  plat_set_bk_mode(dc_, PLAT_TRANSPARENT);
}

TextFace::~TextFace() {
  if (dc_) {
    // GDI does not delete an object that is still selected into a context. The original font and
    // bitmap therefore go back first, then the context is deleted, and only then the objects made
    // here.
    if (font_) plat_select_font(dc_, old_font_);
    if (page_) plat_select_bitmap(dc_, old_bitmap_);
    plat_dc_delete(dc_);
  }
  if (font_) plat_font_delete(font_);
  if (page_) plat_bitmap_delete(page_);
  mem_free(advances_);
}

bool TextFace::attach_page(const BitmapHeaderBlock &header) {
  // A face takes one page in its lifetime; a second call returns false and leaves the first page
  // in place.
  if (dc_ == nullptr || page_ != nullptr) return false;
  page_ = plat_bitmap_create_from_dib(dc_, &header, nullptr, PLAT_DIB_RGB_COLORS);
  if (page_ == nullptr) return false;
  old_bitmap_ = plat_select_bitmap(dc_, page_);
  if (old_bitmap_ == nullptr) {
    plat_bitmap_delete(page_);
    // With page_ null again, the destructor neither selects a bitmap back nor deletes this one
    // twice.
    page_ = nullptr;
    return false;
  }
  // A 1-bit page whose paper is 1 is whitened and read row by row as it is.
  PlatBitmapInfo info{};
  // page_row() can copy rows straight from the bitmap only if they have the length of DIB rows and
  // a 1 bit means white. The length is compared here; the colour is tested by filling the page
  // with 1 bits and reading one pixel back.
  if (plat_bitmap_info(page_, &info) && info.bits == 1 &&
      info.bytes_per_line == dib_bytes_per_line(header.width, 1)) {
    for (int y = 0; y < info.height; ++y)
      std::memset(plat_bitmap_row(page_, y), 0xFF, size_t(info.bytes_per_line));
    direct_rows_ = plat_bitmap_pixel(page_, 0, 0).red == 255;
  }
  // Otherwise the page is whitened through the context, and page_row() has each row converted by
  // plat_get_dibits.
  if (!direct_rows_)
    plat_bitblt(dc_, 0, 0, header.width, header.height, nullptr, 0, 0, PLAT_WHITENESS);
  return true;
}

int TextFace::line_height() {
  const uint32_t extent = dc_ ? plat_get_tabbed_text_extent(dc_, "a", 1, 0, nullptr) : 0;
  // The extent packs the height in its high word and the width in its low word: 0x00100007 is 16
  // high and 7 wide.
  const int height = int(extent >> 16);
  return height > 0 ? height : 1;
}

int TextFace::ascent() {
  PlatTextMetrics tm{};
  return dc_ && plat_get_text_metrics(dc_, &tm) ? tm.ascent : 0;
}

int TextFace::em_height() {
  PlatTextMetrics tm{};
  if (dc_ == nullptr || !plat_get_text_metrics(dc_, &tm)) return 0;
  const int em = tm.height - tm.internal_leading;
  return em > 0 ? em : 0;
}

void TextFace::set_character_extra(int extra) {
  if (dc_) plat_set_text_char_extra(dc_, extra);
}

int TextFace::advance_of(void *context, const uint16_t *units, int count) {
  TextFace *f = static_cast<TextFace *>(context);
  if (f->dc_ == nullptr) return 0;
  // Only single units are cached; a surrogate pair is measured on each call. The table must exist
  // here, so callers test ready() before they measure.
  int16_t *cached = count == 1 ? &f->advances_[units[0]] : nullptr;
  if (cached && *cached >= 0) return *cached;
  PlatSize size{};
  int width = plat_get_text_extent_w(f->dc_, units, count, &size) ? size.cx : 0;
  if (width < 0) width = 0;
  // The clamp keeps the width within int16_t, where a negative value would read as unmeasured:
  // 40000 is stored as 32767. A failed measurement is cached as 0 and not tried again.
  if (width > 0x7FFF) width = 0x7FFF;
  if (cached) *cached = int16_t(width);
  return width;
}

void TextFace::draw_line(const uint16_t *units, int count, int x, int y, int right, int bottom) {
  if (dc_ == nullptr || page_ == nullptr || count <= 0) return;
  PlatRect clip{x, y, right, bottom};
  plat_ext_text_out_w(dc_, x, y, PLAT_ETO_CLIPPED, &clip, units, count, nullptr);
}

bool TextFace::page_row(BitmapHeaderBlock *header, int row, uint8_t *out) {
  if (dc_ == nullptr || page_ == nullptr) return false;
  if (direct_rows_) {
    const uint8_t *from = plat_bitmap_row(page_, row);
    if (from == nullptr) return false;
    std::memcpy(out, from, size_t(dib_bytes_per_line(header->width, 1)));
    return true;
  }
  return plat_get_dibits(dc_, page_, header->height - 1 - row, 1, out, header,
                         PLAT_DIB_RGB_COLORS) == 1;
}

void text_page_header(BitmapHeaderBlock *header, const TextGeometry &g) {
  // Zeroing also leaves palette entry 0 black, so only entry 1 has to be set below.
  std::memset(header, 0, sizeof *header);
  header->size = 40;
  header->width = g.page_width;
  header->height = g.page_height;
  header->planes = 1;
  header->bits = 1;
  header->compression = 0;
  header->image_size = uint32_t(dib_bytes_per_line(g.page_width, 1)) * uint32_t(g.page_height);
  header->x_resolution = g.x_dpi;
  header->y_resolution = g.y_dpi;
  header->palette[1].blue = header->palette[1].green = header->palette[1].red = 255;
}
