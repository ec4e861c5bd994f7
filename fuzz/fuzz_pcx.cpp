// Fuzz target: the PCX reader, and the DCX reader and page count over it.
#include "fuzz/reader_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size > (1 << 20)) return 0;
  reader_fuzz::Input in(data, size);
  in.read(pcx_read);
  in.read(dcx_read);
  in.read(dcx_read, READER_PAGE_FLAG | (size % 3));
  if (in.get() && stream_seek(in.get(), 0, 0) >= 0) dcx_page_count(in.get());
  return 0;
}
