// Fuzz target: the TrueType reader (whole and header only), its character
// map and name lookups, and a subset of the font written into a block of
// exactly the size asked for, read back by the same reader.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "documents/fonts/ttf_font.h"

namespace {

// Codes of a page of Latin text, some symbols and the first bytes of the
// input as further codes.
std::vector<int> used_codes(const uint8_t *data, size_t size) {
  std::vector<int> codes;
  for (int c = 32; c < 127; ++c) codes.push_back(c);
  for (int c : {0xC5, 0xE9, 0xFC, 0x152, 0x2013, 0x201C, 0x20AC, 0xF041, 0xFFFF}) codes.push_back(c);
  for (size_t i = 0; i + 1 < size && i < 64; i += 2) codes.push_back(int(data[i]) << 8 | data[i + 1]);
  return codes;
}

void subset(TtfFont *f, const std::vector<int> &codes) {
  long need = ttf_subset(f, "ABCDEF+", nullptr, 0, int(codes.size()), codes.data(), nullptr);
  if (need <= 1) return;
  if (need > long(64) << 20) std::abort();  // far beyond what a fuzz input can fill
  std::vector<uint8_t> block(size_t(need - 1));
  long n = ttf_subset(f, "ABCDEF+", block.data(), block.size(), int(codes.size()), codes.data(), nullptr);
  if (n < 0) return;
  if (n > long(block.size())) std::abort();
  // A subset of a font the reader takes is a font the reader takes, with the
  // same glyph count.
  TtfFont *back = ttf_open_bytes(block.data(), size_t(n), 0);
  if (!back || back->glyph_count != f->glyph_count) std::abort();
  ttf_free(back);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size > (1 << 20)) return 0;
  if (TtfFont *head = ttf_open_bytes(data, size, 1)) ttf_free(head);
  TtfFont *f = ttf_open_bytes(data, size, 0);
  if (!f) return 0;
  const std::vector<int> codes = used_codes(data, size);
  std::vector<int> glyphs(codes.size());
  ttf_glyph_indices(f, int(codes.size()), codes.data(), glyphs.data());
  for (int code : {0x41, 0x3000}) {
    int glyph = -1;
    uint32_t offset = 0;
    ttf_glyph_location(f, code, &offset, &glyph);
  }
  size_t length = 0;
  ttf_family_name(f, &length);
  ttf_postscript_name(f, &length);
  ttf_full_name(f, &length);
  ttf_compatible_full_name(f, &length);
  subset(f, codes);
  ttf_free(f);
  return 0;
}
