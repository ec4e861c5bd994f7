// Fuzz target: the AFP reader through the decode road from memory (page 0,
// 1 or 2 by the input's size), its page text and a field query over the
// same bytes. Pages are rendered at 30 dpi, so that a letter page is a
// raster of 255 x 330 pixels and the fuzzer runs many inputs a second.
#include "core/settings.h"
#include "fuzz/road_fuzz.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  afp_set_input(30, 1);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  void *block = road_fuzz::block_of_type(data, size, "mca");
  if (!block) return 0;
  const int page = int(size % 3);
  road_fuzz::decode(block, page);
  char *text = nullptr;
  int length = 0;
  if (IMGLOW_extract_text_mem(block, &text, &length, page) >= 0 && text) mem_free(text);
  uint8_t field[24];
  int value = 0;
  const int fields[] = {int(0xD3A8A801), int(0xD3A8AF00), int(0xD3EE9B00)};
  IMGLOW_get_tiff_tag_page_mem(block, fields[size % 3], sizeof field, &value, field, 0);
  mem_free(block);
  return 0;
}
