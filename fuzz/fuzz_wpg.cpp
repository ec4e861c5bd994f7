// Fuzz target: the WPG reader through the decode road, from memory.
#include "fuzz/tone_fuzz.h"

using namespace tone_fuzz;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  // The records as the reader walks them: every bitmap record's size.
  size_t at = 16;
  while (at + 6 <= size && data[at] != 0x10) {
    size_t length = data[at + 1], head = 2;
    if (length == 0xFF) {
      uint32_t w = le16(data + at + 2);
      length = w & 0x8000 ? size_t(w & 0x7FFF) << 16 | le16(data + at + 4) : w;
      head = w & 0x8000 ? 6 : 4;
    }
    const size_t d = at + head;
    if (data[at] == 0x0B && d + 4 <= size && !fits(le16(data + d), le16(data + d + 2))) return 0;
    if (data[at] == 0x14 && d + 14 <= size && !fits(le16(data + d + 10), le16(data + d + 12))) return 0;
    at = d + length;
  }
  return decode(data, size, 5);
}
