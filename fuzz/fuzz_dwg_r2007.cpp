// Fuzz target: the 2007 drawing container over the whole input, and the
// 2007 expander over the same bytes taken as one compressed page.
#include <cstdint>
#include <vector>

#include "cadplugin/kit/dwg_r2007_lz.h"
#include "cadplugin/kit/dwg_sections.h"
#include "cadplugin/kit/kit_error.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size > (1 << 20)) return 0;
  try {
    const cadkit::dwg::Sections s = cadkit::dwg::read_sections_r2007(data, size);
    // Touch every byte handed out, so that a wrong view shows up.
    volatile unsigned sum = 0;
    for (const cadkit::dwg::Section *x : {&s.header, &s.classes, &s.handles, &s.objects})
      for (size_t i = 0; i < x->size; ++i) sum = sum + x->data[i];
  } catch (const cadkit::KitError &) {
  }
  try {
    std::vector<uint8_t> out(size_t(size % 3 == 0 ? 4096 : 64));
    (void)cadkit::dwg::r2007_decompress(data, size, out.data(), out.size());
  } catch (const cadkit::KitError &) {
  }
  return 0;
}
