// Fuzz target: AFP font resolution. The first byte gives the length of a
// font map text that follows it; the rest is an AFP document whose first
// page is extracted as page text with that map in force. Every 8-byte
// window of the map is also looked up in the built-in name tables.
#include "documents/afp/afp_fonts.h"
#include "fuzz/road_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 1) return 0;
  const size_t map_length = size_t(data[0]) * 2 < size - 1 ? size_t(data[0]) * 2 : size - 1;
  const char *map = reinterpret_cast<const char *>(data + 1);
  for (size_t at = 0; at + 8 <= map_length; at += 3) {
    char name[9] = {};
    std::memcpy(name, map + at, 8);
    AfpBuiltinFont row;
    afp_builtin_font_find(name, &row);
    AfpMapLine line;
    afp_font_map_find(name, map, map_length, int(at % 5) - 1, &line);
  }
  void *block = road_fuzz::block_of_type(data + 1 + map_length, size - 1 - map_length, "mca");
  if (block) {
    IMGLOW_set_fontmap(map, int(map_length));
    char *text = nullptr;
    int length = 0;
    if (IMGLOW_extract_text_mem(block, &text, &length, 0) >= 0 && text) mem_free(text);
    IMGLOW_set_fontmap(nullptr, 0);
    mem_free(block);
  }
  return 0;
}
