// Fuzz target: the raster PDF writer. A small slot of any depth (1-bit
// images also as run rows), resolution and crop, taken from the input, is
// saved through codes 59, 79 and 92 as a document and then as a second
// page of it; every document that comes back is read again: its table must
// point at each object and every stream must hold the bytes its length
// names. The input is also handed over as an earlier document to add a
// page to, which the writer must take or start afresh, never trust.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/slot.h"
#include "fuzz/pdf_check.h"
#include "fuzz/slot_fuzz.h"
#include "korvex.h"

namespace {

using slot_fuzz::kDepths;
using slot_fuzz::make_slot;

void check(const void *block, int bytes, int pages) {
  const pdf_check::Layout l = pdf_check::read(std::string(static_cast<const char *>(block), size_t(bytes)));
  if (!l.error.empty() || l.pages != pages || l.images != pages) abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 8 || size > 65536) return 0;
  const int bits = kDepths[(data[0] & 0x3F) % 6];
  const bool runs = bits == 1 && (data[0] & 0x80);
  const int32_t w = 1 + data[1] % 160, h = 1 + data[2] % 120;
  const int handle = make_slot(data + 8, size - 8, bits, w, h, data[0] & 0x40);
  if (handle < 0) return 0;
  slot_set_resolution(handle, (data[3] & 0x80) ? 0 : data[3] * 5, (data[4] & 0x80) ? 0 : data[4] * 5);
  if (data[5] & 1) IMG_set_croprect(handle, data[5] % 17, data[6] % 13, w - data[6] % 19, h - data[7] % 11);
  if (runs) IMG_dib_to_runs(handle);
  for (int code : {59, 79, 92}) {
    int bytes = 0, error = 0;
    void *block = IMG_save_mem(handle, 0, 0, code, &bytes, &error);
    // code 79 has no plug-ins here, and nothing codes 16-bit images
    const bool refused = code == 79 || bits == 16;
    if (!block && !refused && error != IMG_ERR_EMPTY_RECT) abort();
    if (block && refused) abort();
    if (!block) continue;
    check(block, bytes, 1);
    block = IMG_save_mem_page(handle, block, 0, code, &bytes, &error);
    if (!block) abort();
    check(block, bytes, 2);
    IMGLOW_global_free(block);
  }
  if (bits != 16) {
    void *earlier = IMGLOW_global_alloc(size);
    if (earlier) {
      std::memcpy(earlier, data, size);
      int bytes = 0, error = 0;
      void *block = IMG_save_mem_page(handle, earlier, 0, 59, &bytes, &error);
      if (block) IMGLOW_global_free(block);
      else IMGLOW_global_free(earlier);
    }
  }
  IMG_delete_bitmap(handle);
  return 0;
}
