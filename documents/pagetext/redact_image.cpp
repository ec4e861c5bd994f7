// Painting redaction rectangles into the pixels of an embedded image and
// writing the image back as a PNG block.
#include "documents/pagetext/redact_image.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "core/decode_frame.h"
#include "core/memory.h"
#include "core/slot.h"
#include "imaging/geometry/pixel_work.h"

namespace {

constexpr int CODE_PNG = 43;
// A drawn size is taken for the new pixel size only while it holds at most
// this many times the decoded pixels (plus a small allowance): beyond that
// the rectangles are mapped onto the image's own pixels instead.
constexpr int64_t kGrowthFactor = 4;
constexpr int64_t kGrowthAllowance = int64_t(1) << 16;
// An image is decoded only when its rows take at most this many times the
// bytes of its data (deflate expands at most about 1032 times), plus a
// small allowance: a few bytes that a reader would take for a whole page
// (a text page, say) are not decoded, painted and coded again.
constexpr int64_t kInflation = 1100;
constexpr int64_t kInflationAllowance = int64_t(1) << 16;
// All the images of a page together handle (decode, resize, promote) rows
// of at most that many times the bytes of the page, plus an allowance of a
// page's worth of rows: beyond it an image is not resized, its colour is
// the nearest its palette holds, and an image under a rectangle that still
// needs decoding fails the redaction.
constexpr int64_t kPageFactor = 64;
constexpr int64_t kPageAllowance = int64_t(1) << 24;

// Takes `bytes` from *budget when it holds them.
bool take(double bytes, double *budget) {
  if (!(bytes <= *budget)) return false;
  *budget -= bytes;
  return true;
}

class Slot {
 public:
  explicit Slot(int handle) : handle_(handle) {}
  ~Slot() {
    if (handle_ >= 0) IMG_delete_bitmap(handle_);
  }
  Slot(const Slot &) = delete;
  Slot &operator=(const Slot &) = delete;
  int handle() const { return handle_; }
  const BitmapHeaderBlock *info(int *width, int *height, int *bits) const {
    return reinterpret_cast<const BitmapHeaderBlock *>(IMG_bitmap_info(handle_, width, height, bits));
  }

 private:
  int handle_;
};

int note_header(const BitmapHeaderBlock *header, void *user) {
  *static_cast<BitmapHeaderBlock *>(user) = *header;
  return IMG_ERR_BAD_DATA;  // the rows are not wanted
}
int no_rows(const uint8_t *, void *, int, int) { return IMG_ERR_BAD_DATA; }

// Whether rows of that size are rows this much data can hold, and what the
// page may still decode: their bytes are then taken from *budget.
bool plausible_size(double width, double height, double bits, size_t length, double *budget) {
  if (bits <= 0) bits = 1;
  const double bytes = width * height * bits / 8;
  return width > 0 && height > 0 &&
         bytes <= double(kInflation) * double(length) + double(kInflationAllowance) &&
         take(bytes, budget);
}

// An image file the core reads, checked by what its header declares.
int decode_file(void *block, size_t length, double *budget) {
  BitmapHeaderBlock header{};
  IMGLOW_decompress_bitmap_mem(block, 0, no_rows, &header, note_header);
  if (!plausible_size(header.width, std::abs(double(header.height)), header.bits, length, budget))
    return IMG_ERR_BAD_DATA;
  return IMG_decompress_bitmap_mem(block, 0);
}

// Uncompressed rows, top row first, without padding: 1-bit (0 black),
// 8-bit grey or 24-bit red, green, blue.
int rows_slot(const PageImage &image) {
  const int w = image.width, h = image.height, bits = image.bits;
  if (w <= 0 || h <= 0 || (bits != 1 && bits != 8 && bits != 24)) return IMG_ERR_BAD_DATA;
  const size_t row = bits == 1 ? (size_t(w) + 7) / 8 : size_t(w) * size_t(bits / 8);
  if (row > image.length / size_t(h)) return IMG_ERR_BAD_DATA;
  const int32_t line = dib_bytes_per_line(w, bits);
  size_t bytes = 0;
  if (line <= 0 || !mem_size_product(uint64_t(line), uint64_t(h),
                                     uint64_t(IMG_HEADER_BYTES + dib_palette_bytes(bits)), &bytes))
    return IMG_ERR_NO_MEMORY;
  // the header is set up as a whole record, palette and all
  auto *dib = static_cast<BitmapHeaderBlock *>(
      mem_alloc_zeroed(std::max(bytes, sizeof(BitmapHeaderBlock))));
  if (dib == nullptr) return IMG_ERR_NO_MEMORY;
  dib_header_init(dib, w, h, bits);
  const int entries = bits == 24 ? 0 : 1 << bits;
  for (int i = 0; i < entries; ++i)
    dib->palette[i].red = dib->palette[i].green = dib->palette[i].blue = uint8_t(i * 255 / (entries - 1));
  for (int y = 0; y < h; ++y) {
    const uint8_t *from = reinterpret_cast<const uint8_t *>(image.data) + size_t(y) * row;
    uint8_t *to = dib_pixels(dib) + size_t(h - 1 - y) * size_t(line);
    std::memcpy(to, from, row);
    if (bits == 24)
      for (size_t x = 0; x + 2 < row; x += 3) std::swap(to[x], to[x + 2]);
  }
  const int slot = IMG_create_handle_keep(dib);
  if (slot < 0) mem_free(dib);
  return slot;
}

int decode(const PageImage &image, double *budget) {
  if (image.compression == "NONE") return rows_slot(image);
  const bool fax = image.compression == "CCITT_G4";
  if (fax && !plausible_size(image.width, image.height, 1, image.length, budget))
    return IMG_ERR_BAD_DATA;
  void *copy = mem_alloc(image.length ? image.length : 1);
  if (copy == nullptr) return IMG_ERR_NO_MEMORY;
  std::memcpy(copy, image.data, image.length);
  const int slot = fax ? IMG_decompress_fax_mem(copy, image.width, image.height, 4, 1)
                       : decode_file(copy, image.length, budget);
  mem_free(copy);
  return slot;
}

// The palette index that holds `colour` exactly, or -1.
int palette_index(const BitmapHeaderBlock *dib, int bits, int colour) {
  int entries = 1 << bits;
  const uint32_t used = dib->colours_used;
  if (used != 0 && !(used & IMG_TRANSPARENT_FLAG) && used < uint32_t(entries)) entries = int(used);
  for (int i = 0; i < entries; ++i) {
    const PaletteEntry &e = dib->palette[i];
    if (e.red == (colour & 0xFF) && e.green == ((colour >> 8) & 0xFF) &&
        e.blue == ((colour >> 16) & 0xFF))
      return i;
  }
  return -1;
}

// An index of an 8-bit palette that no pixel uses, or -1.
int unused_index(const Slot &slot) {
  int w = 0, h = 0, bits = 0;
  auto *dib = const_cast<BitmapHeaderBlock *>(slot.info(&w, &h, &bits));
  const uint32_t used = dib->colours_used;
  if (used != 0 && !(used & IMG_TRANSPARENT_FLAG) && used < 256) {
    dib->colours_used = used + 1;
    return int(used);
  }
  bool seen[256] = {};
  const size_t line = size_t(dib_bytes_per_line(w, 8));
  const uint8_t *pixels = dib_pixels(dib);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) seen[pixels[size_t(y) * line + size_t(x)]] = true;
  for (int i = 0; i < 256; ++i)
    if (!seen[i]) return i;
  return -1;
}

// The palette entry nearest to `colour`.
int nearest_index(const BitmapHeaderBlock *dib, int bits, int colour) {
  int best = 0;
  int64_t best_distance = INT64_MAX;
  for (int i = 0; i < (1 << bits); ++i) {
    const PaletteEntry &e = dib->palette[i];
    const int64_t dr = e.red - (colour & 0xFF), dg = e.green - ((colour >> 8) & 0xFF),
                  db = e.blue - ((colour >> 16) & 0xFF);
    const int64_t d = dr * dr + dg * dg + db * db;
    if (d < best_distance) best = i, best_distance = d;
  }
  return best;
}

// The value that paints `colour` in the slot: a palette index when the
// palette holds the colour or has room for it (1- and 4-bit images are
// first promoted to 8 bits for that), a grey sample for a grey colour in
// 16 bits; other images are promoted to 24 bits. When the page's budget
// cannot take the promoted rows, the nearest colour the image has.
bool paint_value(const Slot &slot, int colour, double *budget, int *paint) {
  int w = 0, h = 0, bits = 0;
  const BitmapHeaderBlock *dib = slot.info(&w, &h, &bits);
  if (dib == nullptr) return false;
  const double pixels = double(w) * double(h);
  const int r = colour & 0xFF, g = (colour >> 8) & 0xFF, b = (colour >> 16) & 0xFF;
  if (bits == 1 && (*paint = palette_index(dib, bits, colour)) >= 0) return true;
  if (bits == 1 || bits == 4) {
    if (!take(pixels, budget)) {
      *paint = nearest_index(dib, bits, colour);
      return bits == 1;  // 4-bit rows are painted only as 8-bit rows
    }
    if (IMG_promote_8(slot.handle()) < 0) return false;
    dib = slot.info(&w, &h, &bits);
  }
  if (bits == 8) {
    if ((*paint = palette_index(dib, bits, colour)) >= 0) return true;
    if ((*paint = unused_index(slot)) >= 0) {
      PaletteEntry &e = const_cast<BitmapHeaderBlock *>(dib)->palette[*paint];
      e.red = uint8_t(r), e.green = uint8_t(g), e.blue = uint8_t(b), e.zero = 0;
      return true;
    }
  }
  if (bits == 16 && r == g && g == b) {
    *paint = r * 257;
    return true;
  }
  if (bits == 24 || bits == 32 || take(3 * pixels, budget)) {
    if (bits != 24 && IMG_promote_24(slot.handle()) < 0) return false;
    *paint = colour & 0xFFFFFF;
    return true;
  }
  if (bits == 16) {
    *paint = ((r * 299 + g * 587 + b * 114) / 1000) * 257;
    return true;
  }
  *paint = nearest_index(dib, bits, colour);
  return true;
}

// [from, to) of the drawn span [0, drawn) on an image span of `size` pixels.
void map_span(int64_t from, int64_t to, int64_t drawn, int64_t size, int *a, int *b) {
  if (drawn <= 0) {
    *a = 0, *b = int(size);
    return;
  }
  *a = int(from * size / drawn);
  *b = int((to * size + drawn - 1) / drawn);
}

struct Box {
  int x0, y0, x1, y1;  // in the image's pixels, clipped to it
};

// Paints one span of rows (a bilevel slot through its packed rows).
bool paint_box(const Slot &slot, ImageSlot *packed, const Box &b, int paint) {
  if (packed) {
    work_fill_rect(packed->dib, packed->bytes_per_line, b.x0, b.y0, b.x1 - b.x0, b.y1 - b.y0, uint32_t(paint));
    return true;
  }
  return IMG_erase_rect(slot.handle(), b.x0, b.y0, b.x1 - b.x0, b.y1 - b.y0, paint, 1) >= 0;
}

// Many overlapping boxes (a hit per letter of a long run, say) are painted
// as their union, row by row: the work is the image's pixels plus the
// boxes, however much they overlap.
bool paint_union(const Slot &slot, ImageSlot *packed, std::vector<Box> &boxes, int w, int paint) {
  struct Edge {
    int y, x0, x1, step;
  };
  std::vector<Edge> edges;
  edges.reserve(2 * boxes.size());
  for (const Box &b : boxes) edges.push_back({b.y0, b.x0, b.x1, 1}), edges.push_back({b.y1, b.x0, b.x1, -1});
  std::sort(edges.begin(), edges.end(), [](const Edge &a, const Edge &b) { return a.y < b.y; });
  std::vector<int32_t> change(size_t(w) + 1, 0);
  size_t next = 0;
  while (next < edges.size()) {
    const int y = edges[next].y;
    for (; next < edges.size() && edges[next].y == y; ++next) {
      change[size_t(edges[next].x0)] += edges[next].step;
      change[size_t(edges[next].x1)] -= edges[next].step;
    }
    if (next == edges.size()) break;
    const int y_end = edges[next].y;  // the same columns are covered up to here
    int32_t depth = 0;
    for (int x = 0; x < w;) {
      depth += change[size_t(x)];
      if (depth <= 0) {
        ++x;
        continue;
      }
      int end = x + 1;
      while (end < w && depth + change[size_t(end)] > 0) depth += change[size_t(end++)];
      if (!paint_box(slot, packed, Box{x, y, end, y_end}, paint)) return false;
      x = end;
    }
  }
  return true;
}

bool paint_rects(const Slot &slot, const SearchRect &drawn, const std::vector<SearchRect> &rects,
                 int paint, bool resized) {
  int w = 0, h = 0, bits = 0;
  slot.info(&w, &h, &bits);
  const int64_t dw = int64_t(drawn.right) - drawn.left, dh = int64_t(drawn.bottom) - drawn.top;
  // A bilevel slot is painted as packed rows, turned so once: erasing each
  // rectangle through the run form would convert the whole image each time.
  ImageSlot *packed = nullptr;
  if (bits == 1) {
    const int rc = IMG_runs_to_dib(slot.handle());
    if (rc < 0 && rc != IMG_ERR_UNKNOWN) return false;  // unknown: packed already
    packed = slot_get(slot.handle());
    if (packed == nullptr || packed->dib == nullptr || packed->is_runs) return false;
  }
  std::vector<Box> boxes;
  double area = 0;
  for (const SearchRect &r : rects) {
    const int64_t left = std::max(r.left, drawn.left) - int64_t(drawn.left);
    const int64_t right = std::min(r.right, drawn.right) - int64_t(drawn.left);
    const int64_t top = std::max(r.top, drawn.top) - int64_t(drawn.top);
    const int64_t bottom = std::min(r.bottom, drawn.bottom) - int64_t(drawn.top);
    if (right < left || bottom < top) continue;
    int x0 = int(left), x1 = int(right), y0 = int(top), y1 = int(bottom);
    if (!resized) {
      map_span(left, right, dw, w, &x0, &x1);
      map_span(top, bottom, dh, h, &y0, &y1);
    }
    Box b{std::clamp(x0, 0, w), std::clamp(y0, 0, h), std::clamp(x1, 0, w), std::clamp(y1, 0, h)};
    if (b.x0 >= b.x1 || b.y0 >= b.y1) continue;
    boxes.push_back(b);
    area += double(b.x1 - b.x0) * double(b.y1 - b.y0);
  }
  if (area > 4.0 * double(w) * double(h) + double(1 << 20)) return paint_union(slot, packed, boxes, w, paint);
  for (const Box &b : boxes)
    if (!paint_box(slot, packed, b, paint)) return false;
  return true;
}

bool append_block(const Slot &slot, const std::string &keep, std::string *out) {
  int bytes = 0, error = 0;
  void *png = IMG_save_mem(slot.handle(), 0, 0, CODE_PNG, &bytes, &error);
  if (png == nullptr || bytes <= 0) {
    mem_free(png);
    return false;
  }
  int w = 0, h = 0, bits = 0;
  slot.info(&w, &h, &bits);
  char head[200];
  std::snprintf(head, sizeof head,
                "/Image\n/ImageWidth %d\n/ImageHeight %d\n/Bitsperpixel %d\n/Compression IMAGE\n",
                w, h, bits);
  char length[40];
  std::snprintf(length, sizeof length, "/Length %d\n%%%%SOI\n", bytes);
  out->append(head).append(keep).append(length);
  out->append(static_cast<const char *>(png), size_t(bytes)).append("\n%%EOI\n");
  mem_free(png);
  return true;
}

}  // namespace

double redact_image_budget(size_t length) {
  return double(kPageFactor) * double(length) + double(kPageAllowance);
}

bool redact_image_block(const PageImage &image, const SearchRect &drawn,
                        const std::vector<SearchRect> &rects, int colour, const std::string &keep,
                        double *budget, std::string *out) {
  StatusBarPause pause;
  Slot slot(decode(image, budget));
  if (slot.handle() < 0) return false;
  int w = 0, h = 0, bits = 0;
  if (slot.info(&w, &h, &bits) == nullptr) return false;
  const int64_t dw = int64_t(drawn.right) - drawn.left, dh = int64_t(drawn.bottom) - drawn.top;
  const bool same = dw == w && dh == h;
  const bool resize = same || (dw >= 1 && dh >= 1 && dw <= INT32_MAX && dh <= INT32_MAX &&
                               dw * dh <= kGrowthFactor * w * h + kGrowthAllowance &&
                               take(double(dw) * double(dh) * bits / 8, budget));
  if (resize && !same && IMG_resize_bitmap(slot.handle(), int(dw), int(dh)) < 0) return false;
  int paint = 0;
  if (!paint_value(slot, colour, budget, &paint)) return false;
  if (!paint_rects(slot, drawn, rects, paint, resize)) return false;
  const size_t before = out->size();
  if (append_block(slot, keep, out)) return true;
  out->resize(before);
  return false;
}
