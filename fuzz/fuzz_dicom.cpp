// Fuzz target: the DICOM reader through the decode road, from memory, and
// its tag query over the same bytes.
#include <cstdint>
#include <cstring>

#include "core/memory.h"
#include "korvex.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size == 0 || size > (1 << 20)) return 0;
  void *block = mem_alloc(size);
  if (!block) return 0;
  std::memcpy(block, data, size);
  int handle = IMG_decompress_bitmap_mem(block, 0);
  if (handle >= 0) IMG_delete_bitmap(handle);
  char text[40];
  int value = 0;
  const int tags[] = {0x00280010, 0x00100010, 0x00020010};
  IMGLOW_get_tiff_tag_page_mem(block, tags[size % 3], sizeof text, &value, text, 0);
  mem_free(block);
  return 0;
}
