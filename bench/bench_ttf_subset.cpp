// One subset of a TrueType face for the text of a page, as a whole process:
// reads the font and a UTF-8 text file, subsets the font for the text's
// characters and writes the subset. bench/ttf_subset.sh runs it side by
// side with fontTools' subsetter.
//   bench_ttf_subset FONT TEXT_FILE OUT_FILE
#include <cstdio>
#include <set>
#include <vector>

#include "documents/fonts/ttf_font.h"

namespace {

// The distinct code points of UTF-8 text (BMP only, as the cmap is).
std::vector<int> text_codes(const std::vector<uint8_t> &text) {
  std::set<int> codes;
  for (size_t i = 0; i < text.size();) {
    uint32_t c = text[i], extra = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : 0;
    if (extra) c &= 0x3F >> extra;
    ++i;
    for (uint32_t k = 0; k < extra && i < text.size(); ++k, ++i) c = c << 6 | (text[i] & 0x3F);
    if (c >= 32 && c <= 0xFFFF) codes.insert(int(c));
  }
  return std::vector<int>(codes.begin(), codes.end());
}

}  // namespace

int main(int argc, char **argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: %s FONT TEXT_FILE OUT_FILE\n", argv[0]);
    return 2;
  }
  std::vector<uint8_t> text;
  if (FILE *f = std::fopen(argv[2], "rb")) {
    uint8_t buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) text.insert(text.end(), buf, buf + n);
    std::fclose(f);
  }
  TtfFont *font = ttf_open(argv[1], 0);
  if (!font) return 1;
  std::vector<int> codes = text_codes(text);
  long status = 0;
  std::vector<uint8_t> subset = ttf_subset_bytes(font, "ABCDEF+", int(codes.size()), codes.data(), nullptr, &status);
  ttf_free(font);
  FILE *out = std::fopen(argv[3], "wb");
  if (!out || subset.empty()) return 1;
  bool ok = std::fwrite(subset.data(), 1, subset.size(), out) == subset.size();
  return std::fclose(out) == 0 && ok ? 0 : 1;
}
