// Fuzz target: the CALS reader and its orientation query.
#include "core/image_info.h"
#include "fuzz/reader_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size > (1 << 20)) return 0;
  reader_fuzz::Input in(data, size);
  in.read(cals_read);
  if (in.get()) cals_orientation(in.get());
  return 0;
}
