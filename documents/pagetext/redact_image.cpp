// Painting redaction rectangles into the pixels of an embedded image and
// writing the image back as a PNG block.
#include "documents/pagetext/redact_image.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "core/decode_frame.h"
#include "core/memory.h"

namespace {

constexpr int CODE_PNG = 43;
// A drawn size is taken for the new pixel size only while it holds at most
// this many times the decoded pixels (plus a small allowance): beyond that
// the rectangles are mapped onto the image's own pixels instead.
constexpr int64_t kGrowthFactor = 4;
constexpr int64_t kGrowthAllowance = int64_t(1) << 16;
// An image is decoded only when its rows take at most this many times the
// bytes of its data (deflate expands at most about 1032 times), plus an
// allowance for headers that fax and run-length codes shrink further.
constexpr int64_t kInflation = 1100;
constexpr int64_t kInflationAllowance = int64_t(1) << 22;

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

// Whether the rows the header declares are rows this much data can hold.
bool plausible_size(void *block, size_t length) {
  BitmapHeaderBlock header{};
  IMGLOW_decompress_bitmap_mem(block, 0, no_rows, &header, note_header);
  const double w = header.width, h = std::abs(double(header.height));
  const double bits = header.bits > 0 ? header.bits : 1;
  return w > 0 && h > 0 &&
         w * h * bits / 8 <= double(kInflation) * double(length) + double(kInflationAllowance);
}

int decode(const char *data, size_t length) {
  void *copy = mem_alloc(length ? length : 1);
  if (copy == nullptr) return IMG_ERR_NO_MEMORY;
  std::memcpy(copy, data, length);
  const int slot = plausible_size(copy, length) ? IMG_decompress_bitmap_mem(copy, 0) : IMG_ERR_BAD_DATA;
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

// The value that paints `colour` in the slot: a palette index when the
// palette holds the colour, a grey sample for a grey colour in 16 bits;
// other images are first promoted to 24 bits.
bool paint_value(const Slot &slot, int colour, int *paint) {
  int w = 0, h = 0, bits = 0;
  const BitmapHeaderBlock *dib = slot.info(&w, &h, &bits);
  if (dib == nullptr) return false;
  if (bits == 4) {
    if (IMG_promote_8(slot.handle()) < 0) return false;
    dib = slot.info(&w, &h, &bits);
  }
  const int r = colour & 0xFF, g = (colour >> 8) & 0xFF, b = (colour >> 16) & 0xFF;
  if (bits == 1 || bits == 8) {
    const int index = palette_index(dib, bits, colour);
    if (index >= 0) {
      *paint = index;
      return true;
    }
  }
  if (bits == 16 && r == g && g == b) {
    *paint = r * 257;
    return true;
  }
  if (bits != 24 && IMG_promote_24(slot.handle()) < 0) return false;
  *paint = colour & 0xFFFFFF;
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

bool paint_rects(const Slot &slot, const SearchRect &drawn, const std::vector<SearchRect> &rects,
                 int paint, bool resized) {
  int w = 0, h = 0, bits = 0;
  slot.info(&w, &h, &bits);
  const int64_t dw = int64_t(drawn.right) - drawn.left, dh = int64_t(drawn.bottom) - drawn.top;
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
    if (IMG_erase_rect(slot.handle(), x0, y0, x1 - x0, y1 - y0, paint, 1) < 0) return false;
  }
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

bool redact_image_block(const char *data, size_t length, const SearchRect &drawn,
                        const std::vector<SearchRect> &rects, int colour, const std::string &keep,
                        std::string *out) {
  StatusBarPause pause;
  Slot slot(decode(data, length));
  if (slot.handle() < 0) return false;
  int w = 0, h = 0, bits = 0;
  if (slot.info(&w, &h, &bits) == nullptr) return false;
  const int64_t dw = int64_t(drawn.right) - drawn.left, dh = int64_t(drawn.bottom) - drawn.top;
  const bool resize = dw >= 1 && dh >= 1 && dw <= INT32_MAX && dh <= INT32_MAX &&
                      dw * dh <= kGrowthFactor * w * h + kGrowthAllowance;
  if (resize && (dw != w || dh != h) && IMG_resize_bitmap(slot.handle(), int(dw), int(dh)) < 0)
    return false;
  int paint = 0;
  if (!paint_value(slot, colour, &paint)) return false;
  if (!paint_rects(slot, drawn, rects, paint, resize)) return false;
  const size_t before = out->size();
  if (append_block(slot, keep, out)) return true;
  out->resize(before);
  return false;
}
