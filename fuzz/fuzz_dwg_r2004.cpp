// Fuzz target: the 2004-family drawing container (2004, 2010, 2013, 2018),
// with the release taken from the input's version digits (every release
// when they name none), and the page decompressor on the raw input.
#include <cstdint>
#include <cstring>
#include <vector>

#include "cadplugin/kit/dwg_lz77.h"
#include "cadplugin/kit/dwg_sections.h"
#include "cadplugin/kit/kit_error.h"

namespace {

void read_container(const uint8_t *data, size_t size, cadkit::dwg::Version v) {
  try {
    const cadkit::dwg::Sections s = cadkit::dwg::read_sections_r2004(data, size, v);
    // Touch every byte handed on, so that a wrong size shows.
    unsigned sum = 0;
    for (const cadkit::dwg::Section *section : {&s.header, &s.classes, &s.handles, &s.objects})
      for (size_t i = 0; i < section->size; ++i) sum += section->data[i];
    volatile unsigned keep = sum;
    (void)keep;
  } catch (const cadkit::KitError &) {
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size > (1 << 20)) return 0;
  using cadkit::dwg::Version;
  const struct {
    const char *digits;
    Version version;
  } releases[] = {{"18", Version::kR2004}, {"24", Version::kR2010}, {"27", Version::kR2013}, {"32", Version::kR2018}};
  bool named = false;
  for (const auto &r : releases) {
    if (size >= 6 && std::memcmp(data + 4, r.digits, 2) == 0) {
      read_container(data, size, r.version);
      named = true;
    }
  }
  if (!named)
    for (const auto &r : releases) read_container(data, size, r.version);

  std::vector<uint8_t> out(0x7400);
  try {
    (void)cadkit::dwg::lz77_decompress(data, size, out.data(), out.size());
  } catch (const cadkit::KitError &) {
  }
  return 0;
}
