// Fuzz target: the raw fax entries from a memory block and from a handle.
// The first five bytes choose the coding, width, rows, fill order and entry;
// the rest is the code.
#include <climits>
#include <cstdint>
#include <cstring>

#include "core/memory.h"
#include "fuzz/memory_file.h"
#include "korvex.h"

namespace {

// Widths at the top of the int range, met with no rows given (the height is
// then guessed: from the width for a block, 2048 rows for a handle): the
// first width whose guessed height passes the int range, and two above it.
constexpr int kEdgeWidths[] = {INT_MAX, 1700000000, 1651910499};

bool edge(const uint8_t *data) { return data[4] & 0x80; }

int width_of(const uint8_t *data) {
  if (edge(data)) return kEdgeWidths[data[1] % 3];
  return ((data[1] << 8) | data[2]) % 4000 + 1;
}

int from_handle(const uint8_t *code, size_t n, int width, int rows, int coding, int fill) {
  const int fd = memory_file::fill(code, n);
  return fd < 0 ? IMG_ERR_OPEN : IMG_decompress_fax(fd, width, rows, coding, fill);
}

int from_block(const uint8_t *code, size_t n, int width, int rows, int coding, int fill) {
  void *block = mem_alloc(n ? n : 1);
  if (!block) return IMG_ERR_NO_MEMORY;
  if (n) std::memcpy(block, code, n);
  int slot = IMG_decompress_fax_mem(block, width, rows, coding, fill);
  mem_free(block);
  return slot;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 5 || size > (1 << 18)) return 0;
  const int coding = data[0] % 12;
  const int width = width_of(data);
  const int rows = edge(data) || data[3] & 1 ? 0 : data[3] >> 1;
  const int fill = data[4] & 1 ? 2 : 1;
  const bool handle = data[4] & 2;
  const uint8_t *code = data + 5;
  const size_t n = size - 5;
  int slot = handle ? from_handle(code, n, width, rows, coding, fill)
                    : from_block(code, n, width, rows, coding, fill);
  if (slot >= 0) {
    int w = 0, h = 0, bits = 0;
    if (IMG_bitmap_info(slot, &w, &h, &bits) <= 0 || w != width || h <= 0) __builtin_trap();
    if (rows != 0 && h != rows) __builtin_trap();
    IMG_delete_bitmap(slot);
  }
  return 0;
}
