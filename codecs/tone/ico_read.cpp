// ICO and CLP readers: the packed bitmap of an icon directory entry (one
// page per entry) or of a clipboard file's bitmap entry, through the BMP row
// decoders. Every field is little-endian.
#include <algorithm>

#include "codecs/tone/bmp.h"
#include "codecs/tone/tone_io.h"
#include "core/readers.h"
#include "core/slot.h"

#pragma weak png_read

namespace {

constexpr int kIconHeaderBytes = 6;
constexpr int kIconEntryBytes = 16;
constexpr int kClipHeaderBytes = 4;
constexpr int kClipEntryBytes = 89;
constexpr int kClipFormatDib = 8;
constexpr uint32_t kInfoBytes = 40;
constexpr uint32_t kLargestInfo = 4096;
constexpr int32_t kWidestIcon = 1024;  // directory entries hold up to 256
constexpr uint32_t kRle8 = 1, kRle4 = 2;
constexpr uint8_t kPngSignature[4] = {0x89, 'P', 'N', 'G'};

// Where a packed bitmap lies and what the container says of it.
struct PackedDib {
  int64_t at = 0;          // the information header
  int32_t height = 0;      // rows to decode; 0: the header's own
  bool bgrx_32 = true;     // 32-bit pixels are blue, green, red, x
  bool colours_used = false;  // palette length from the colours-used field
  bool icon = false;
};

// The stored form: which decoder, and whether 1-bit rows are inverted.
struct DibPlan {
  uint32_t compression = 0;
  bool source16 = false, invert = false, top_down = false;
};

int read_info(StreamRecord *s, const PackedDib &d, BitmapHeaderBlock *h, DibPlan *plan,
              int64_t *palette_at, uint32_t *colours_used) {
  uint8_t b[kInfoBytes];
  if (stream_read_full_at(s, d.at, b, kInfoBytes) < kInfoBytes) return IMG_ERR_READ;
  const uint32_t size = load_le32(b);
  if (size < kInfoBytes || size > kLargestInfo) return IMG_ERR_BAD_DATA;
  std::memset(h, 0, sizeof *h);
  h->width = int32_t(load_le32(b + 4));
  int32_t height = int32_t(load_le32(b + 8));
  h->bits = int16_t(load_le16(b + 14));
  plan->compression = load_le32(b + 16);
  const int32_t x_ppm = int32_t(load_le32(b + 24)), y_ppm = int32_t(load_le32(b + 28));
  *colours_used = load_le32(b + 32);
  if (height < 0 && height != INT32_MIN) {
    height = -height;
    plan->top_down = true;
  }
  if (d.height > 0) height = d.height <= height ? d.height : std::max(height / 2, 1);
  h->height = height;
  if (h->width <= 0 || h->height <= 0 || (d.icon && h->width > kWidestIcon)) return IMG_ERR_BAD_DATA;
  switch (h->bits) {
    case 1: case 4: case 8: case 24: case 32: break;
    case 16: plan->source16 = true; h->bits = 24; break;
    default: return IMG_ERR_BAD_DATA;
  }
  if (dib_bytes_per_line(h->width, h->bits) <= 0) return IMG_ERR_BAD_DATA;
  h->size = kInfoBytes;
  h->planes = 1;
  h->compression = h->bits == 32 && d.bgrx_32 ? IMG_COMPRESSION_BGRX : 0;
  h->image_size = uint32_t(int64_t(dib_bytes_per_line(h->width, h->bits)) * h->height);
  if (x_ppm > 0 && y_ppm > 0) {
    h->x_resolution = tone_ppm_to_dpi(x_ppm);
    h->y_resolution = tone_ppm_to_dpi(y_ppm);
  }
  *palette_at = d.at + size;
  return 0;
}

// The palette; a bilevel palette whose first entry is wholly coloured (white
// first) becomes black, white, and its rows are inverted.
int read_palette(StreamRecord *s, const PackedDib &d, uint32_t colours_used, BitmapHeaderBlock *h,
                 DibPlan *plan, int64_t *pixels_at) {
  int entries = h->bits <= 8 ? 1 << h->bits : 0;
  if (d.colours_used && colours_used > 0 && colours_used < uint32_t(entries))
    entries = int(colours_used);
  uint8_t raw[1024];
  if (stream_read_full(s, raw, 4 * entries) < 4 * entries) return IMG_ERR_READ;
  for (int i = 0; i < entries; ++i) h->palette[i] = PaletteEntry{raw[4 * i], raw[4 * i + 1], raw[4 * i + 2], 0};
  *pixels_at += 4 * entries;
  const PaletteEntry &first = h->palette[0];
  if (h->bits == 1 && first.blue && first.green && first.red) {
    palette_build(h, "tiff");
    plan->invert = true;
  }
  return 0;
}

int decode(StreamRecord *s, const BitmapHeaderBlock *h, const DibPlan &plan, int64_t pixels_at,
           LineSink line, void *user) {
  if (stream_seek(s, pixels_at, 0) != pixels_at) return IMG_ERR_READ;
  if (plan.compression == kRle4) return bmp_decode_rle4(h, s, line, user);
  if (plan.compression == kRle8) return bmp_decode_rle8(h, s, line, user);
  return bmp_decode_rows(h, s, line, user,
                         plan.source16 ? BMP_KIND_16 : plan.invert ? BMP_KIND_INVERT : BMP_KIND_PLAIN,
                         plan.top_down);
}

// Before the header: rows must be there, a run-length stream must reach its
// end, so that nothing is allocated for rows the data does not hold.
int check_and_decode(StreamRecord *s, const BitmapHeaderBlock *h, const DibPlan &plan,
                     int64_t pixels_at, LineSink line, void *user, HeaderSink header) {
  const bool rle = (plan.compression == kRle4 && h->bits == 4) ||
                   (plan.compression == kRle8 && h->bits == 8);
  if (plan.compression != 0 && !rle) return IMG_ERR_BAD_DATA;
  const int64_t held = stream_bytes_from(s, pixels_at);
  if (held == 0) return IMG_ERR_READ;
  const int source_bits = plan.source16 ? 16 : h->bits;
  if (!rle && held > 0 && !bmp_rows_fit(held, h->width, source_bits, h->height))
    return IMG_ERR_READ;
  int rc = rle ? decode(s, h, plan, pixels_at, nullptr, nullptr) : 0;
  if (rc >= 0) rc = header(h, user);
  if (rc >= 0) rc = decode(s, h, plan, pixels_at, line, user);
  return rc < 0 ? rc : 1;
}

int read_packed_dib(StreamRecord *s, const PackedDib &d, LineSink line, void *user,
                    HeaderSink header) {
  BitmapHeaderBlock h;
  DibPlan plan;
  int64_t pixels_at = 0;
  uint32_t colours_used = 0;
  int rc = read_info(s, d, &h, &plan, &pixels_at, &colours_used);
  if (rc < 0) return rc;
  if (stream_seek(s, pixels_at, 0) != pixels_at) return IMG_ERR_READ;
  if ((rc = read_palette(s, d, colours_used, &h, &plan, &pixels_at)) < 0) return rc;
  return check_and_decode(s, &h, plan, pixels_at, line, user, header);
}

// The icon count of the directory at `offset`, or a negative code.
int icon_count(StreamRecord *s, int64_t offset) {
  uint8_t b[kIconHeaderBytes];
  if (stream_read_full_at(s, offset, b, sizeof b) < int64_t(sizeof b)) return IMG_ERR_READ;
  if (load_le16(b) != 0 || load_le16(b + 2) != 1) return IMG_ERR_BAD_DATA;
  const int count = load_le16(b + 4);
  return count > 0 ? count : IMG_ERR_BAD_DATA;
}

}  // namespace

extern "C" {

int ico_page_count(StreamRecord *stream) {
  if (!stream) return IMG_ERR_READ;
  const int64_t at = stream_seek(stream, 0, 1);
  return at < 0 ? IMG_ERR_READ : icon_count(stream, at);
}

// An offset reads the first icon; a page word the icon of that number.
KORV_READER(ico_read) {
  if (!stream || !line || !header) return IMG_ERR_BAD_DATA;
  int64_t offset = first;
  int page = 0;
  if (first & READER_PAGE_FLAG) {
    page = int(first & uint32_t(READER_PAGE_MAX));
    if ((first & ~READER_PAGE_FLAG) > uint32_t(READER_PAGE_MAX)) return IMG_ERR_PAGE;
    if ((offset = stream_seek(stream, 0, 1)) < 0) return IMG_ERR_READ;
  }
  const int count = icon_count(stream, offset);
  if (count < 0) return count;
  if (page >= count) return IMG_ERR_PAGE;
  uint8_t e[kIconEntryBytes];
  const int64_t entry_at = offset + kIconHeaderBytes + int64_t(page) * kIconEntryBytes;
  if (stream_read_full_at(stream, entry_at, e, sizeof e) < int64_t(sizeof e)) return IMG_ERR_READ;
  PackedDib d;
  d.at = offset + load_le32(e + 12);
  d.height = e[1] ? e[1] : 256;
  d.icon = true;
  uint8_t signature[4] = {};
  stream_read_full_at(stream, d.at, signature, 4);
  if (std::memcmp(signature, kPngSignature, 4) == 0) {  // an icon stored as PNG
    if (!png_read) return IMG_ERR_UNKNOWN;
    if (d.at >= int64_t(READER_PAGE_FLAG)) return IMG_ERR_BAD_DATA;
    const int rc = png_read(uint32_t(d.at), line, user, header, stream);
    return rc < 0 ? rc : 1;
  }
  return read_packed_dib(stream, d, line, user, header);
}

KORV_READER(clp_read) {
  if (!stream || !line || !header) return IMG_ERR_BAD_DATA;
  int64_t offset;
  int rc = tone_first_offset(first, stream, &offset);
  if (rc < 0) return rc;
  uint8_t b[kClipEntryBytes];
  if (stream_read_full_at(stream, offset, b, kClipHeaderBytes) < kClipHeaderBytes)
    return IMG_ERR_READ;
  const int count = int16_t(load_le16(b + 2));
  for (int i = 0; i < count; ++i) {
    const int64_t at = offset + kClipHeaderBytes + int64_t(i) * kClipEntryBytes;
    if (stream_read_full_at(stream, at, b, 10) < 10) break;
    if (load_le16(b) != kClipFormatDib) continue;
    PackedDib d;
    d.at = offset + load_le32(b + 6);
    d.colours_used = true;
    return read_packed_dib(stream, d, line, user, header);
  }
  return IMG_ERR_UNKNOWN;
}

}  // extern "C"
