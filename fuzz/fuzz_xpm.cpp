// Fuzz target: the XPM reader through the decode road, from memory.
#include "fuzz/tone_fuzz.h"

using namespace tone_fuzz;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  int64_t v[2];
  const uint8_t *quote = static_cast<const uint8_t *>(std::memchr(data, '"', size));
  if (quote) {
    numbers(data, size, size_t(quote - data), v, 2);
    if (!fits(v[0], v[1])) return 0;
  }
  return decode(data, size, 35);
}
