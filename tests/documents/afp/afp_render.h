// AFP tests: print streams decoded through the road into slots, and where
// their pages hold ink.
#pragma once

#include <cstring>
#include <vector>

#include "core/memory.h"
#include "documents/afp/afp_state.h"
#include "korvex.h"
#include "tests/documents/afp/afp_builder.h"
#include "tests/documents/text/text_ink.h"

namespace afp_test {

// A slot decoded from a print stream in memory, released at the end.
class Decoded {
 public:
  Decoded(const Bytes &file, int page) {
    block_ = mem_alloc(file.size() ? file.size() : 1);
    if (!block_) return;
    std::memcpy(block_, file.data(), file.size());
    handle_ = IMG_decompress_bitmap_mem(block_, page);
  }
  ~Decoded() {
    if (handle_ >= 0) IMG_delete_bitmap(handle_);
    mem_free(block_);
  }
  Decoded(const Decoded &) = delete;
  Decoded &operator=(const Decoded &) = delete;
  int handle() const { return handle_; }
  int width() const { return slot_get(handle_)->width; }
  int height() const { return slot_get(handle_)->height; }
  int bits() const { return slot_get(handle_)->dib->bits; }
  // Black pixels of a 1-bit page inside [x0, x1) x [y0, y1).
  InkBox ink(int x0 = 0, int y0 = 0, int x1 = 1 << 30, int y1 = 1 << 30) const {
    InkBox in = slot_ink(handle_, y0, y1), box;
    if (in.empty()) return box;
    const ImageSlot *s = slot_get(handle_);
    for (int y = std::max(0, y0); y < std::min(s->height, y1); ++y) {
      const std::vector<uint8_t> row = slot_row_bytes(s, y);
      for (int x = std::max(0, x0); x < std::min(s->width, x1); ++x)
        if (((row[x / 8] >> (7 - x % 8)) & 1) == 0) box.add(x, y);
    }
    return box;
  }

 private:
  void *block_ = nullptr;
  int handle_ = -1;
};

// The page settings of the reader, restored at the end of a test.
struct AfpSettingsGuard {
  AfpSettingsGuard() : dpi(afp_settings().dpi), depth(afp_settings().depth) {}
  ~AfpSettingsGuard() {
    afp_set_fast_convert(0);
    afp_settings().dpi = dpi;
    afp_settings().depth = depth;
  }
  int dpi, depth;
};

}  // namespace afp_test
