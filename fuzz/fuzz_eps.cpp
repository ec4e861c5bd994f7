// Fuzz target: the EPS and PostScript reader with checking sinks, and the
// DSC comment query over the same bytes.
#include "core/image_info.h"
#include "fuzz/reader_fuzz.h"

namespace {

// Images past 2^22 pixels are refused as a slot the fuzzer's memory cannot
// hold would be: the JPEG decoder makes its coefficient stores (zeroed,
// costing no memory until data reaches them) only after the header.
int bounded_header(const BitmapHeaderBlock *h, void *user) {
  if (int64_t(h->width) * h->height > (int64_t(1) << 22)) return IMG_ERR_NO_MEMORY;
  return reader_fuzz::on_header(h, user);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  reader_fuzz::Input input(data, size);
  StreamRecord *s = input.get();
  if (!s) return 0;
  reader_fuzz::Seen seen;
  eps_read(0, reader_fuzz::on_row, &seen, bounded_header, s);
  static const char *const kNames[] = {"Title", "BoundingBox", "Creator", "PlateFile", "", "%"};
  const char *name = kNames[size ? data[0] % 6 : 0];
  // A small buffer cuts long values; the name fills it when it is short.
  char buffer[12] = {};
  std::strncpy(buffer, name, sizeof buffer - 1);
  int value = 0;
  if (stream_seek(s, 0, 0) == 0) eps_get_dsc_comment(s, 0, &value, buffer, int(sizeof buffer));
  return 0;
}
