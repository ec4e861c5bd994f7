// Windows bitmaps and bare device-independent bitmaps: detection, the format
// code query and the reader.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "codecs/tone/bmp.h"
#include "codecs/tone/probe_read.h"
#include "codecs/tone/tone_probes.h"
#include "core/memory.h"
#include "core/slot.h"
#include "core/stream.h"

#pragma weak jpeg_read
#pragma weak png_read

namespace {

constexpr int kFileHeaderBytes = 14;
constexpr uint32_t kOs2HeaderBytes = 12;
constexpr uint32_t kInfoHeaderBytes = 40;
constexpr uint32_t kLargestHeader = 4096;  // larger header sizes are not bitmaps
constexpr int32_t kBareDpiLimit = 2000;    // bare bitmaps up to this hold dpi already

// Compression values of the files.
constexpr uint32_t kRle8 = 1, kRle4 = 2, kBitFields = 3, kJpeg = 4, kPng = 5,
                   kAlphaBitFields = 6;
constexpr uint32_t kFourccJpeg = 0x4745504A;  // "JPEG"
constexpr uint32_t kFourccPng = 0x20474E50;   // "PNG "

uint32_t le32(const uint8_t *p) { return probe_le32(p); }
uint16_t le16(const uint8_t *p) { return probe_le16(p); }

// What the reader learned about the file beyond the normalised header.
struct BmpLayout {
  bool file_header = false;    // "BM"
  bool os2 = false;            // 12-byte header, 3-byte palette entries
  bool source16 = false;       // 16-bit pixels delivered as 24-bit
  bool top_down = false;
  bool invert = false;         // 1-bit rows whose palette was white first
  uint32_t header_size = 0;
  uint32_t compression = 0;    // as in the file
  uint32_t colours_used = 0;   // as in the file
  uint32_t data_offset = 0;
  BmpMasks masks = BMP_MASKS_555;
  bool has_masks = false;
  int64_t palette_start = 0;
  int64_t palette_end = 0;
};

// Field by field from the 40 header bytes (little-endian in the file).
void parse_info_header(const uint8_t *b, BitmapHeaderBlock *h) {
  h->size = le32(b);
  h->width = static_cast<int32_t>(le32(b + 4));
  h->height = static_cast<int32_t>(le32(b + 8));
  h->planes = le16(b + 12);
  h->bits = static_cast<int16_t>(le16(b + 14));
  h->compression = le32(b + 16);
  h->image_size = le32(b + 20);
  h->x_resolution = static_cast<int32_t>(le32(b + 24));
  h->y_resolution = static_cast<int32_t>(le32(b + 28));
  h->colours_used = le32(b + 32);
  h->colours_important = le32(b + 36);
}

int32_t per_metre_to_dpi(int32_t v) {
  return static_cast<int32_t>(std::floor(double(v) * 0.0254 + 0.5));
}

// Channel masks: inside headers of 52 bytes and more, else in the 12 (16 with
// alpha) bytes that follow a 40-byte header.
void read_masks(StreamRecord *s, int64_t header_start, BmpLayout *lay, const uint8_t *info,
                uint32_t info_read) {
  uint8_t m[16] = {};
  if (lay->header_size >= 52) {
    std::memcpy(m, info + 40, std::min<uint32_t>(16, info_read - 40));
  } else {
    stream_seek(s, header_start + lay->header_size, 0);
    int want = lay->compression == kAlphaBitFields ? 16 : 12;
    if (stream_read_full(s, m, want) < want) return;
  }
  lay->masks.red = le32(m);
  lay->masks.green = le32(m + 4);
  lay->masks.blue = le32(m + 8);
  lay->masks.alpha = (lay->header_size >= 56 || lay->compression == kAlphaBitFields) ? le32(m + 12) : 0;
  lay->has_masks = lay->masks.red | lay->masks.green | lay->masks.blue;
}

bool is_bitfields(uint32_t c) { return c == kBitFields || c == kAlphaBitFields; }

// Palette entries for depths up to 8 bits; 1-bit palettes that start white
// are turned round and their rows inverted.
void read_palette(StreamRecord *s, BitmapHeaderBlock *h, BmpLayout *lay) {
  std::memset(h->palette, 0, sizeof h->palette);
  lay->palette_end = lay->palette_start;
  if (h->bits == 16) {
    palette_build(h, "tiff");
    return;
  }
  if (h->bits < 1 || h->bits > 8) return;
  int entries = 1 << h->bits;
  if (!lay->os2 && lay->colours_used > 0 && lay->colours_used < uint32_t(entries))
    entries = static_cast<int>(lay->colours_used);
  int entry_bytes = lay->os2 ? 3 : 4;
  uint8_t raw[256 * 4] = {};
  stream_seek(s, lay->palette_start, 0);
  int64_t got = stream_read_full(s, raw, int64_t(entries) * entry_bytes);
  lay->palette_end = lay->palette_start + got;
  for (int i = 0; i < entries; ++i) {
    const uint8_t *p = raw + i * entry_bytes;
    h->palette[i] = PaletteEntry{p[0], p[1], p[2], 0};
  }
  if (h->bits == 1) {
    auto lum = [](const PaletteEntry &e) { return 11 * e.blue + 59 * e.green + 30 * e.red; };
    if (lum(h->palette[0]) > lum(h->palette[1])) {
      std::swap(h->palette[0], h->palette[1]);
      lay->invert = true;
    }
  }
}

// Steps 1-3: file header, information header, its size and normalisation.
int read_headers(StreamRecord *s, int64_t offset, BitmapHeaderBlock *h, BmpLayout *lay) {
  uint8_t fh[kFileHeaderBytes] = {};
  if (stream_seek(s, offset, 0) != offset) return IMG_ERR_READ;
  int64_t got = stream_read_full(s, fh, kFileHeaderBytes);
  lay->file_header = got == kFileHeaderBytes && fh[0] == 'B' && fh[1] == 'M';
  if (lay->file_header) {
    lay->data_offset = le32(fh + 10);
  } else {
    stream_seek(s, offset, 0);
  }
  int64_t header_start = offset + (lay->file_header ? kFileHeaderBytes : 0);
  uint8_t info[kInfoHeaderBytes + 16] = {};
  int64_t info_read = stream_read_full(s, info, sizeof info);
  if (info_read < 4) return IMG_ERR_BAD_DATA;
  lay->header_size = le32(info);
  if (lay->header_size < kOs2HeaderBytes || lay->header_size > kLargestHeader)
    return IMG_ERR_BAD_DATA;
  if (info_read < std::min<int64_t>(lay->header_size, 16)) return IMG_ERR_BAD_DATA;
  // Bytes past the header's own size belong to the palette or the pixels.
  if (lay->header_size < sizeof info)
    std::memset(info + lay->header_size, 0, sizeof info - lay->header_size);
  else if (info_read < kInfoHeaderBytes)
    return IMG_ERR_BAD_DATA;
  parse_info_header(info, h);
  lay->palette_start = header_start + lay->header_size;
  if (lay->header_size == kOs2HeaderBytes) {
    bmp_read_os2_header(h);
    lay->os2 = true;
  }
  lay->compression = h->compression;
  lay->colours_used = h->colours_used;
  if (is_bitfields(lay->compression) && (h->bits == 16 || h->bits == 32)) {
    read_masks(s, header_start, lay, info, static_cast<uint32_t>(info_read));
    if (lay->header_size < 52) lay->palette_start += lay->compression == kAlphaBitFields ? 16 : 12;
  }

  if (h->bits == 16) {
    h->bits = 24;
    lay->source16 = true;
  } else if (h->bits == 12) {
    h->bits = 16;
  }
  if (h->height < 0) {
    if (h->height == INT32_MIN) return IMG_ERR_BAD_DATA;
    h->height = -h->height;
    lay->top_down = true;
  }
  h->planes = 1;
  h->size = kInfoHeaderBytes;
  h->colours_used = 0;
  h->colours_important = 0;
  h->image_size = static_cast<uint32_t>(int64_t(dib_bytes_per_line(h->width, h->bits)) *
                                        (h->height > 0 ? h->height : 0));
  return 0;
}

// Steps 4-5: resolution in dots per inch and the header's compression.
void normalise_resolution_and_compression(BitmapHeaderBlock *h, const BmpLayout &lay) {
  if (h->x_resolution && h->y_resolution &&
      (lay.file_header || h->x_resolution > kBareDpiLimit)) {
    h->x_resolution = per_metre_to_dpi(h->x_resolution);
    h->y_resolution = per_metre_to_dpi(h->y_resolution);
  }
  h->compression = lay.compression == IMG_COMPRESSION_BGRX ? IMG_COMPRESSION_BGRX : 0;
  if (h->bits == 32 && lay.file_header) h->compression = IMG_COMPRESSION_BGRX;
}

int64_t pixel_start(int64_t offset, const BmpLayout &lay) {
  if (lay.file_header && lay.data_offset >= kFileHeaderBytes + lay.header_size)
    return offset + lay.data_offset;
  if (!lay.file_header && lay.colours_used != 0 && lay.colours_used <= 256)
    return lay.palette_start + int64_t(lay.os2 ? 3 : 4) * lay.colours_used;
  return lay.palette_end;
}

}  // namespace

namespace {

// Step 9: how the pixels are stored, by the compression of the file.
enum class Storage { kRows, kMasked, kRle4, kRle8, kRunRows };

struct PixelPlan {
  Storage storage = Storage::kRows;
  int source_bits = 0;   // bits of a stored pixel (rows and masked pixels)
  int kind = BMP_KIND_PLAIN;
  BmpMasks masks = BMP_MASKS_565;
};

PixelPlan plan_pixels(const BitmapHeaderBlock *h, const BmpLayout &lay) {
  PixelPlan p;
  p.source_bits = lay.source16 ? 16 : h->bits;
  uint32_t c = lay.compression;
  if (c == kRle4 && h->bits == 4) {
    p.storage = Storage::kRle4;
  } else if (c == kRle8 && h->bits == 8) {
    p.storage = Storage::kRle8;
  } else if (c == IMG_COMPRESSION_RUNS && h->bits == 1) {
    p.storage = Storage::kRunRows;
  } else if (is_bitfields(c) && lay.has_masks && (lay.source16 || h->bits == 32)) {
    const BmpMasks &m = lay.masks;
    bool plain32 = !lay.source16 && m.blue == BMP_MASKS_BGRX.blue &&
                   m.green == BMP_MASKS_BGRX.green && m.red == BMP_MASKS_BGRX.red;
    if (!plain32) {
      p.storage = Storage::kMasked;
      p.masks = m;
    }
  } else if (is_bitfields(c) && lay.source16) {
    p.storage = Storage::kMasked;
  }
  if (p.storage == Storage::kRows)
    p.kind = lay.source16 ? BMP_KIND_16 : lay.invert ? BMP_KIND_INVERT : BMP_KIND_PLAIN;
  return p;
}

int decode_pixels(const PixelPlan &p, const BitmapHeaderBlock *h, const BmpLayout &lay,
                  StreamRecord *s, LineSink line, void *user) {
  switch (p.storage) {
    case Storage::kRle4: return bmp_decode_rle4(h, s, line, user);
    case Storage::kRle8: return bmp_decode_rle8(h, s, line, user);
    case Storage::kRunRows: return bmp_decode_run_rows(h, s, line, user);
    case Storage::kMasked:
      return bmp_decode_masked(h, s, line, user, p.source_bits, p.masks, lay.top_down);
    case Storage::kRows: break;
  }
  return bmp_decode_rows(h, s, line, user, p.kind, lay.top_down);
}


constexpr int64_t kSmallestRunRow = 8;  // a length word and the closing width

// Before the header goes out: IMG_ERR_READ when the pixel data that starts
// at `start` breaks off, so that nothing is allocated for rows the file does
// not hold. Rows and run rows are judged by the bytes the stream holds, a
// run-length stream by a walk to its end (an end-of-bitmap code may leave
// any part of the picture as background).
int check_pixel_data(const PixelPlan &p, const BitmapHeaderBlock *h, const BmpLayout &lay,
                     StreamRecord *s, int64_t start) {
  const int64_t bytes = stream_bytes_from(s, start);
  if (bytes == 0) return IMG_ERR_READ;
  switch (p.storage) {
    case Storage::kRle4:
    case Storage::kRle8: {
      if (stream_seek(s, start, 0) != start) return IMG_ERR_READ;
      int rc = decode_pixels(p, h, lay, s, nullptr, nullptr);  // a walk only
      return rc < 0 ? rc : 0;
    }
    case Storage::kRunRows:
      return bytes < 0 || bytes / kSmallestRunRow >= h->height ? 0 : IMG_ERR_READ;
    case Storage::kRows:
    case Storage::kMasked: break;
  }
  return bytes < 0 || bmp_rows_fit(bytes, h->width, p.source_bits, h->height) ? 0 : IMG_ERR_READ;
}

// Compressed pixel data of another format inside the bitmap.
int read_embedded(uint32_t compression, int64_t start, LineSink line, void *user,
                  HeaderSink header, StreamRecord *s) {
  bool jpeg = compression == kFourccJpeg || compression == kJpeg;
  ReaderEntry reader = jpeg ? jpeg_read : png_read;
  if (!reader) return IMG_ERR_UNKNOWN;
  if (start < 0 || start >= int64_t(READER_PAGE_FLAG)) return IMG_ERR_BAD_DATA;
  return reader(static_cast<uint32_t>(start), line, user, header, s);
}

bool is_embedded(uint32_t c) {
  return c == kFourccJpeg || c == kJpeg || c == kPng || c == kFourccPng;
}

}  // namespace

void bmp_read_os2_header(BitmapHeaderBlock *h) {
  const uint8_t *b = reinterpret_cast<const uint8_t *>(h);
  uint8_t raw[12];
  std::memcpy(raw, b, sizeof raw);
  int32_t width = le16(raw + 4), height = static_cast<int16_t>(le16(raw + 6));
  int16_t bits = static_cast<int16_t>(le16(raw + 10));
  std::memset(h, 0, kInfoHeaderBytes);
  h->size = kInfoHeaderBytes;
  h->width = width;
  h->height = height;
  h->planes = 1;
  h->bits = bits;
  h->image_size = static_cast<uint32_t>(int64_t(dib_bytes_per_line(width, bits)) *
                                        (height > 0 ? height : -int64_t(height)));
}

int bmp_read(uint32_t first, LineSink line, void *user, HeaderSink header, StreamRecord *stream) {
  if (!stream || !header || !line) return IMG_ERR_BAD_DATA;
  if (first & READER_PAGE_FLAG) {
    // A bitmap has one page; page 0 is asked for with its offset instead.
    if ((first & ~READER_PAGE_FLAG) != 0) return IMG_ERR_PAGE;
    first = static_cast<uint32_t>(stream_seek(stream, 0, 1));
  }
  int64_t offset = first;
  auto *h = static_cast<BitmapHeaderBlock *>(mem_alloc(sizeof(BitmapHeaderBlock)));
  if (!h) return IMG_ERR_NO_MEMORY;
  std::memset(h, 0, sizeof *h);
  BmpLayout lay;
  int rc = read_headers(stream, offset, h, &lay);
  if (rc >= 0 && is_embedded(lay.compression)) {
    int64_t start = offset + (lay.file_header ? lay.data_offset : lay.palette_start - offset);
    mem_free(h);
    return read_embedded(lay.compression, start, line, user, header, stream);
  }
  PixelPlan plan;
  int64_t start = 0;
  if (rc >= 0) {
    normalise_resolution_and_compression(h, lay);
    read_palette(stream, h, &lay);
    plan = plan_pixels(h, lay);
    start = pixel_start(offset, lay);
    rc = check_pixel_data(plan, h, lay, stream, start);
  }
  if (rc >= 0) rc = header(h, user);
  if (rc >= 0) {
    stream_seek(stream, start, 0);
    rc = decode_pixels(plan, h, lay, stream, line, user);
  }
  mem_free(h);
  return rc < 0 ? rc : 0;
}

bool bmp_detect(const ProbeInput &in) {
  static const uint8_t bare[4] = {0x28, 0, 0, 0};
  return probe_begins_with(in, "BM") || probe_begins_with(in, bare, 4);
}

int bmp_get_filetype(const ProbeInput &in) {
  uint8_t b[kFileHeaderBytes + kInfoHeaderBytes] = {};
  bool file_header = probe_begins_with(in, "BM");
  int64_t at = file_header ? kFileHeaderBytes : 0;
  if (!probe_read_at(in, at, b, kInfoHeaderBytes)) return 1;
  // OS/2 headers have no compression field.
  if (le32(b) == kOs2HeaderBytes) return 1;
  return le32(b + 16) != 0 ? 12 : 1;
}
