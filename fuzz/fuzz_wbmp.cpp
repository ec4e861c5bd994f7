// Fuzz target: the WBMP reader.
#include "fuzz/reader_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size > (1 << 20)) return 0;
  reader_fuzz::Input in(data, size);
  in.read(wbmp_read);
  return 0;
}
