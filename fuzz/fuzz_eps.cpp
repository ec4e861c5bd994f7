// Fuzz target: the EPS and PostScript reader with checking sinks, and the
// DSC comment query over the same bytes.
#include "core/image_info.h"
#include "fuzz/reader_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  reader_fuzz::Input input(data, size);
  input.read(eps_read);
  static const char *const kNames[] = {"Title", "BoundingBox", "Creator", "PlateFile", "", "%"};
  const char *name = kNames[size ? data[0] % 6 : 0];
  // A small buffer cuts long values; the name fills it when it is short.
  char buffer[12] = {};
  std::strncpy(buffer, name, sizeof buffer - 1);
  int value = 0;
  if (input.get() && stream_seek(input.get(), 0, 0) == 0)
    eps_get_dsc_comment(input.get(), 0, &value, buffer, int(sizeof buffer));
  return 0;
}
