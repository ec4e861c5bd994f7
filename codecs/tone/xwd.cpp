// XWD: content probe and reader. A window dump: a big-endian header of 25
// words, the window name, the colour map and the image as Z pixmap rows or
// XY planes.
#include <algorithm>
#include <cstring>

#include "codecs/tone/probe_read.h"
#include "codecs/tone/raster_io.h"
#include "codecs/tone/tone_probes.h"
#include "core/slot.h"

using namespace raster_io;

namespace {

// Reads a window dump and hands it on as a bitmap header and rows of 1, 4, 8 or 24 bits. The
// header is read and checked first, then the colour map, and from both plan_pixels chooses between
// palette indexes and direct colour. That plan steers the conversion of each Z row, while images
// of several XY planes have their indexes put together bit by bit. The order of calls matters: the
// plan needs the map's entry count, and Z rows are read from where the colour map ended.
constexpr int kXwdHeaderBytes = 100;
constexpr uint32_t kXwdVersion = 7;
constexpr uint32_t kXwdMaxColours = 65536;
constexpr uint32_t kXwdMaxHeader = 100 + 65536;  // header and window name
// The order of the values counts: read_header refuses formats above kZPixmap, and plan_pixels
// tests for visual classes from kTrueColor up.
enum { kXYBitmap = 0, kXYPixmap = 1, kZPixmap = 2 };
enum { kTrueColor = 4, kDirectColor = 5 };

// The fields stand in file order, since read_header fills them as one array of 25 words. Moving or
// adding one shifts the meaning of those after it.
struct XwdHeader {
  uint32_t header_size, version, format, depth, width, height, x_offset, byte_order, unit,
      bit_order, pad, bpp, bytes_per_line, visual_class, red_mask, green_mask, blue_mask,
      bits_per_rgb, map_entries, colours, window_width, window_height, window_x, window_y,
      border;
};
static_assert(sizeof(XwdHeader) == kXwdHeaderBytes, "25 words");

// A colour mask split into the position of its lowest set bit and the length of the run from
// there; bits is 0 for an empty mask.
struct Channel {
  uint32_t mask = 0;
  int shift = 0, bits = 0;
};

// Mask 0xF800 gives shift 11 and bits 5. A zero mask must return early, because the search for the
// lowest set bit would find none and never stop properly.
Channel channel_of(uint32_t mask) {
  Channel c;
  c.mask = mask;
  if (!mask) return c;
  while (!((mask >> c.shift) & 1)) ++c.shift;
  while (c.shift + c.bits < 32 && ((mask >> (c.shift + c.bits)) & 1)) ++c.bits;
  return c;
}

// The sample of a channel scaled to 8 bits (or, for a direct-colour map,
// its index).
uint32_t channel_index(const Channel &c, uint32_t v) {
  return c.bits ? (v & c.mask) >> c.shift : 0;
}

uint8_t channel_8bit(const Channel &c, uint32_t v) {
  if (!c.bits) return 0;
  uint32_t x = channel_index(c, v);
  if (c.bits >= 8) return uint8_t(x >> (c.bits - 8));
  // Repeats the bits, so that the largest sample becomes 255.
  uint32_t out = 0;
  // With 5 bits, sample 16 is repeated to the 10-bit value 528, and dropping the lowest 2 bits
  // leaves 132; sample 31 becomes 1023 and then 255.
  for (int have = 0; have < 8; have += c.bits) out = out << c.bits | x;
  int total = ((8 + c.bits - 1) / c.bits) * c.bits;
  return uint8_t(out >> (total - 8));
}

// How pixels are to be converted. read_colours fills the map and its count, plan_pixels the layout
// and channels, and xwd_read sets invert last, once the palette is settled.
struct XwdPlan {
  bool direct = false;  // pixels go out as blue, green, red
  int out_bits = 8;
  Channel red, green, blue;
  bool map_channels = false;  // a direct-colour map gives each channel's value
  uint16_t map[256][3] = {};  // red, green, blue of the first 256 map entries
  int map_count = 0;
  bool invert = false;  // a 1-bit palette turned round: rows inverted
};

void invert_row(uint8_t *row, int64_t n, bool invert) {
  if (invert)
    for (int64_t i = 0; i < n; ++i) row[i] = uint8_t(~row[i]);
}

// Pixel x of a row of `bpp` bits in the file's byte order.
uint32_t pixel_at(const uint8_t *row, int64_t x, const XwdHeader &h) {
  const bool msb = h.byte_order != 0;
  switch (h.bpp) {
    case 1: {
      uint8_t b = row[x >> 3];
      // Within a byte the bit order alone decides; normalise_units must already have put the bytes
      // of each unit in order.
      return h.bit_order != 0 ? (b >> (7 - (x & 7))) & 1 : (b >> (x & 7)) & 1;
    }
    case 4: {
      uint8_t b = row[x >> 1];
      // With the most significant byte first, even pixels sit in the high half of the byte;
      // otherwise they sit in the low half.
      return ((x & 1) == 0) == msb ? b >> 4 : b & 15;
    }
    case 8: return row[x];
    case 16: {
      const uint8_t *p = row + 2 * x;
      return msb ? load_be16(p) : load_le16(p);
    }
    case 24: {
      const uint8_t *p = row + 3 * x;
      return msb ? uint32_t(p[0]) << 16 | p[1] << 8 | p[2] : uint32_t(p[2]) << 16 | p[1] << 8 | p[0];
    }
    default: {
      const uint8_t *p = row + 4 * x;
      return msb ? load_be32(p) : load_le32(p);
    }
  }
}

// Bytes inside each bitmap unit are turned round when the byte order and the
// bit order differ: the row is then a plain run of bytes in bit order.
void normalise_units(uint8_t *row, int64_t n, const XwdHeader &h) {
  // When both orders agree, the leftmost pixels are already in the first byte. With 32-bit units,
  // low byte first and high bit first, bytes 0 1 2 3 become 3 2 1 0. Bytes at the end that do not
  // fill a unit stay as they are.
  if (h.bpp != 1 || (h.unit != 16 && h.unit != 32) || (h.byte_order != 0) == (h.bit_order != 0))
    return;
  int unit = int(h.unit / 8);
  for (int64_t i = 0; i + unit <= n; i += unit) std::reverse(row + i, row + i + unit);
}

// For 1 and 4 bits the pixels are ORed into dst, so the caller must clear the row beforehand.
void convert_row(const uint8_t *src, uint8_t *dst, const XwdHeader &h, const XwdPlan &p) {
  const int64_t width = h.width;
  if (p.direct) {
    for (int64_t x = 0; x < width; ++x) {
      uint32_t v = pixel_at(src, x, h);
      uint8_t *o = dst + 3 * x;
      if (p.map_channels) {
        // Each channel looks up its own map entry. The clamp keeps the index inside the entries
        // read; map_count is at least 1 here, because map_channels is set only when the map covers
        // every channel.
        uint32_t r = std::min<uint32_t>(channel_index(p.red, v), uint32_t(p.map_count - 1));
        uint32_t g = std::min<uint32_t>(channel_index(p.green, v), uint32_t(p.map_count - 1));
        uint32_t b = std::min<uint32_t>(channel_index(p.blue, v), uint32_t(p.map_count - 1));
        o[0] = uint8_t(p.map[b][2] >> 8), o[1] = uint8_t(p.map[g][1] >> 8), o[2] = uint8_t(p.map[r][0] >> 8);
      } else {
        o[0] = channel_8bit(p.blue, v), o[1] = channel_8bit(p.green, v), o[2] = channel_8bit(p.red, v);
      }
    }
    return;
  }
  // Bits above the depth are dropped, as a pixel may be stored in more bits than it uses. A depth
  // of 32 is handled apart because shifting a 32-bit value by 32 is undefined.
  const uint32_t mask = h.depth >= 32 ? 0xFFFFFFFFu : (1u << h.depth) - 1;
  for (int64_t x = 0; x < width; ++x) {
    uint32_t v = pixel_at(src, x, h) & mask & 0xFF;
    if (p.out_bits == 8) dst[x] = uint8_t(v);
    else if (p.out_bits == 4) dst[x >> 1] |= uint8_t((x & 1) ? v & 15 : (v & 15) << 4);
    else if (v & 1) dst[x >> 3] |= uint8_t(0x80 >> (x & 7));
  }
}

int read_header(StreamRecord *s, XwdHeader *h) {
  uint8_t raw[kXwdHeaderBytes];
  if (stream_read_full(s, raw, kXwdHeaderBytes) < kXwdHeaderBytes) return IMG_ERR_READ;
  uint32_t *w = &h->header_size;
  for (int i = 0; i < 25; ++i) w[i] = load_be32(raw + 4 * i);
  if (h->version != kXwdVersion || h->header_size < kXwdHeaderBytes ||
      h->header_size > kXwdMaxHeader)
    return IMG_ERR_BAD_DATA;
  if (h->width == 0 || h->height == 0 || h->width > INT32_MAX || h->height > INT32_MAX ||
      h->depth == 0 || h->depth > 32 || h->format > kZPixmap || h->colours > kXwdMaxColours)
    return IMG_ERR_BAD_DATA;
  // XY images store each plane as single bits, so bytes_per_line is checked for one plane whatever
  // bpp the file gives.
  if (h->format != kZPixmap) h->bpp = 1;
  if (h->format == kZPixmap && h->depth == 1 && h->bpp == 0) h->bpp = 1;
  const uint32_t bpp = h->bpp;
  if (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 16 && bpp != 24 && bpp != 32) return IMG_ERR_BAD_DATA;
  if (h->format != kZPixmap && h->depth > 8) return IMG_ERR_BAD_DATA;
  // This lets pixel_at read any x below the width without leaving the row: 10 pixels of 1 bit need
  // (10 + 7) / 8 = 2 bytes.
  if (int64_t(h->bytes_per_line) < (int64_t(h->width) * bpp + 7) / 8) return IMG_ERR_BAD_DATA;
  return 0;
}

// The colour map into the palette; its first 256 entries also kept for a
// direct-colour image.
int read_colours(StreamRecord *s, const XwdHeader &h, BitmapHeaderBlock *out, XwdPlan *p) {
  uint8_t e[12];
  for (uint32_t i = 0; i < h.colours; ++i) {
    if (stream_read_full(s, e, 12) < 12) return IMG_ERR_READ;
    uint32_t v = load_be32(e);
    // An entry names its own pixel value; when that is out of range, its position in the map is
    // used instead. The palette takes the high byte of each 16-bit big-endian sample.
    if (v >= h.colours || v >= 256) v = i;
    if (v < 256) out->palette[v] = PaletteEntry{e[8], e[6], e[4], 0};
    // Kept by position, not by pixel value, and with all 16 bits; convert_row takes the high byte.
    if (i < 256) {
      p->map[i][0] = load_be16(e + 4), p->map[i][1] = load_be16(e + 6), p->map[i][2] = load_be16(e + 8);
      p->map_count = int(i + 1);
    }
  }
  return 0;
}

// Must run after read_colours, as the test for a direct-colour map depends on map_count.
void plan_pixels(const XwdHeader &h, XwdPlan *p) {
  bool masks = h.red_mask && h.green_mask && h.blue_mask;
  p->direct = h.format == kZPixmap && (h.depth > 8 || (masks && h.visual_class >= kTrueColor));
  if (p->direct) {
    uint32_t r = h.red_mask, g = h.green_mask, b = h.blue_mask;
    if (!masks) {
      // Without a full set of masks, 24 and 32-bit pixels are taken as 8-8-8 and narrower ones as
      // 5-6-5, red highest.
      bool wide = h.bpp >= 24;
      r = wide ? 0xFF0000 : 0xF800, g = wide ? 0xFF00 : 0x07E0, b = wide ? 0xFF : 0x1F;
    }
    p->red = channel_of(r), p->green = channel_of(g), p->blue = channel_of(b);
    // The map must have an entry for every sample of the channel: 5 bits need 32 entries, 8 bits
    // need 256. Otherwise samples are scaled by channel_8bit.
    auto fits = [&](const Channel &c) { return c.bits <= 8 && (1 << c.bits) <= p->map_count; };
    p->map_channels = h.visual_class == kDirectColor && masks && fits(p->red) && fits(p->green) &&
                      fits(p->blue);
    p->out_bits = 24;
  } else {
    // Depths between the output sizes are rounded up, so 2 becomes 4 bits and 5 becomes 8.
    p->out_bits = h.depth == 1 ? 1 : h.depth <= 4 ? 4 : 8;
  }
}

// An even ramp from black to white for images without a map: depth 2 gives 0, 85, 170 and 255. The
// depth must be at least 1, or the division would be by zero; read_header ensures that.
void grey_palette(BitmapHeaderBlock *out, int depth) {
  int levels = 1 << std::min(depth, 8);
  for (int i = 0; i < levels; ++i) {
    uint8_t v = uint8_t(i * 255 / (levels - 1));
    out->palette[i] = PaletteEntry{v, v, v, 0};
  }
}

// Reads on from the stream's current position, so nothing may move it between read_colours and
// this call.
int deliver_z_rows(StreamRecord *s, const XwdHeader &h, const XwdPlan &p, const BitmapHeaderBlock &out,
                   LineSink line, void *user) {
  const int64_t bpl = h.bytes_per_line, stride = dib_bytes_per_line(out.width, out.bits);
  Block row, dib;
  if (!row.allocate(uint64_t(bpl)) || !dib.allocate(uint64_t(stride) + 4)) return IMG_ERR_NO_MEMORY;
  Input in(s);
  if (!in.ok()) return IMG_ERR_NO_MEMORY;
  for (int y = 0; y < out.height; ++y) {
    if (in.read(row.data(), bpl) < bpl) return IMG_ERR_READ;
    normalise_units(row.data(), bpl, h);
    std::memset(dib.data(), 0, size_t(stride));
    convert_row(row.data(), dib.data(), h, p);
    invert_row(dib.data(), stride, p.invert);
    int rc = line(dib.data(), user, y, int(stride));
    if (rc < 0) return rc;
  }
  return 0;
}

// XY planes one after another, the first plane the most significant bit.
int deliver_xy_rows(StreamRecord *s, int64_t start, const XwdHeader &h, const BitmapHeaderBlock &out,
                    LineSink line, void *user) {
  const int64_t bpl = h.bytes_per_line, plane = bpl * h.height;
  const int64_t stride = dib_bytes_per_line(out.width, out.bits);
  const int depth = int(h.depth);
  Block rows, dib;
  if (!rows.allocate(uint64_t(bpl) * depth) || !dib.allocate(uint64_t(stride) + 4)) return IMG_ERR_NO_MEMORY;
  XwdHeader bits = h;
  bits.bpp = 1;
  bits.depth = 1;
  for (int y = 0; y < out.height; ++y) {
    for (int k = 0; k < depth; ++k) {
      uint8_t *r = rows.data() + k * bpl;
      // The bits of one row lie a whole plane apart, so each is fetched by its own position: row 2
      // of plane 1 starts at plane + 2 * bpl.
      if (stream_read_full_at(s, start + k * plane + y * bpl, r, bpl) < bpl) return IMG_ERR_READ;
      normalise_units(r, bpl, h);
    }
    std::memset(dib.data(), 0, size_t(stride));
    for (int64_t x = 0; x < out.width; ++x) {
      uint32_t v = 0;
      // The first plane ends up highest: bits 1, 0, 1, 1 from four planes make index 11.
      for (int k = 0; k < depth; ++k) v = v << 1 | pixel_at(rows.data() + k * bpl, x, bits);
      if (out.bits == 8) dib.data()[x] = uint8_t(v);
      else if (out.bits == 4) dib.data()[x >> 1] |= uint8_t((x & 1) ? v : v << 4);
      else if (v) dib.data()[x >> 3] |= uint8_t(0x80 >> (x & 7));
    }
    int rc = line(dib.data(), user, y, int(stride));
    if (rc < 0) return rc;
  }
  return 0;
}

}  // namespace

// The big-endian file version word (7) in the second header word.
bool xwd_detect(const ProbeInput &in) {
  static const uint8_t kVersion7[4] = {0x00, 0x00, 0x00, 0x07};
  // The length test comes first so that the comparison stays within the probe bytes; other header
  // fields are left to read_header.
  return probe_length(in) >= 8 && std::memcmp(in.bytes + 4, kVersion7, 4) == 0;
}

extern "C" KORV_READER(xwd_read) {
  if (!stream || !line || !header) return IMG_ERR_BAD_DATA;
  int64_t offset;
  int rc = reader_offset(first, stream, &offset);
  if (rc < 0) return rc;
  XwdHeader h;
  if ((rc = read_header(stream, &h)) < 0) return rc;
  // header_size also covers the window name, so seeking here skips the name.
  const int64_t map_at = offset + h.header_size;
  if (!stream_holds(stream, offset, h.header_size) || stream_seek(stream, map_at, 0) != map_at)
    return IMG_ERR_READ;
  BitmapHeaderBlock out;
  XwdPlan plan;
  header_init(&out, h.width, h.height, 8);
  if ((rc = read_colours(stream, h, &out, &plan)) < 0) return rc;
  plan_pixels(h, &plan);
  out.bits = int16_t(plan.out_bits);
  out.image_size = uint32_t(int64_t(dib_bytes_per_line(out.width, out.bits)) * out.height);
  if (!plan.direct && h.colours == 0) grey_palette(&out, int(h.depth));
  // Direct pixels carry their own colours, so the entries read_colours stored are cleared before
  // the header goes out.
  if (plan.direct) std::memset(out.palette, 0, sizeof out.palette);
  // Has to come before the header callback, which must see the final palette; the rows are then
  // inverted to match.
  if (out.bits == 1) plan.invert = bilevel_normalise(&out);
  const int64_t pixels_at = map_at + 12 * int64_t(h.colours);
  const int64_t planes = h.format == kZPixmap ? 1 : h.depth;
  // Checked before the header callback, so a file too short for its pixels is refused before the
  // caller receives anything.
  if (!stream_holds(stream, pixels_at, size_product(size_product(h.bytes_per_line, h.height), planes)))
    return IMG_ERR_READ;
  if ((rc = header(&out, user)) < 0) return rc;
  // A single XY plane has the same layout as a 1-bit Z image, so it goes through deliver_z_rows,
  // which also applies the inversion.
  if (h.format != kZPixmap && h.depth > 1) return deliver_xy_rows(stream, pixels_at, h, out, line, user);
  return deliver_z_rows(stream, h, plan, out, line, user);
}
