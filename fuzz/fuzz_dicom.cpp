// Fuzz target: the DICOM reader through the decode road, from memory, and
// its tag query over the same bytes.
#include "fuzz/road_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  void *block = road_fuzz::block_of_type(data, size, "dcm");
  if (!block) return 0;
  road_fuzz::decode(block, 0);
  char text[40];
  int value = 0;
  const int tags[] = {0x00280010, 0x00100010, 0x00020010};
  IMGLOW_get_tiff_tag_page_mem(block, tags[size % 3], sizeof text, &value, text, 0);
  mem_free(block);
  return 0;
}
