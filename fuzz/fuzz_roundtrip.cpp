// Fuzz target: an image of any readable format decoded from memory, saved to
// memory by every writer and decoded again. A save that succeeds must give a
// file that decodes to an image of the same size; the lossless writers must
// give back the very rows of a 24-bit image. The image also goes through its
// page text into a PDF document, which must come out whole.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "core/memory.h"
#include "korvex.h"

namespace {

// Nineteen saves and decodes of an image must stay well inside the time
// limit: the image is kept small, and short, for the writers' cost per row.
constexpr int64_t kMaxPixels = int64_t(1) << 16;
constexpr int kMaxEdge = 1024;
constexpr int kPdfType = 59;
constexpr int kJbigType = 71;
constexpr size_t kJbigHeaderBytes = 20;

struct Writer {
  int code;
  bool keeps_24_bit_rows;
  bool may_double_rows;  // a Group 3 1-D page of low vertical resolution reads doubled
};

// BMP, RLE BMP, DIB, PNG, GIF, interlaced GIF, JPEG, PDF, and the TIFF
// writers: none, LZW, PackBits, G3, G3-2D, G4 (two bit orders, one strip
// per row), JBIG, JPEG (two forms).
constexpr Writer kWriters[] = {
    {1, true, false},   {12, false, false}, {48, true, false},  {43, true, false},
    {4, false, false},  {44, false, false}, {13, false, false}, {59, false, false},
    {0, true, false},   {9, true, false},   {16, true, false},  {7, false, true},
    {8, false, true},   {10, false, false}, {51, false, false}, {67, false, false},
    {66, false, false}, {40, false, false}, {73, false, false},
};

struct Probe {
  int32_t width = 0, height = 0;
};

// Takes the size from the header and stops the reader there.
int probe_header(const BitmapHeaderBlock *h, void *user) {
  auto *p = static_cast<Probe *>(user);
  p->width = h->width;
  p->height = h->height;
  return IMG_ERR_STOPPED;
}

[[noreturn]] void fail(const char *what, int code, int value) {
  std::fprintf(stderr, "round trip through writer %d: %s (%d)\n", code, what, value);
  __builtin_trap();
}

int ignore_row(const uint8_t *, void *, int, int) { return 0; }

void *block_of(const void *data, size_t size) {
  void *block = mem_alloc(size ? size : 1);
  if (block && size) std::memcpy(block, data, size);
  return block;
}

bool small(int width, int height) {
  return width > 0 && height > 0 && width <= kMaxEdge && height <= kMaxEdge &&
         int64_t(width) * height <= kMaxPixels;
}

uint32_t be32(const uint8_t *p) {
  return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

// The JBIG reader gives its header only after the whole plane is decoded
// (a later NEWLEN or a cut stream changes the height), and a few bytes of
// JBIG can code a blank plane of hundreds of megapixels, whose decode takes
// seconds. The BIE's size bounds the image: a large one is not probed.
bool large_jbig(void *block, const uint8_t *data, size_t size) {
  if (size < kJbigHeaderBytes || IMGLOW_get_filetype_mem(block) != kJbigType)
    return false;
  const uint32_t width = be32(data + 4), height = be32(data + 8);
  return width > uint32_t(kMaxEdge) || height > uint32_t(kMaxEdge) ||
         int64_t(width) * height > kMaxPixels;
}

bool small_image(const uint8_t *data, size_t size) {
  void *block = block_of(data, size);
  if (!block) return false;
  if (large_jbig(block, data, size)) {
    mem_free(block);
    return false;
  }
  Probe p;
  IMGLOW_decompress_bitmap_mem(block, 0, ignore_row, &p, probe_header);
  mem_free(block);
  return small(p.width, p.height);
}

// The pixel bytes of every row of a 24-bit slot, without the row padding.
std::vector<uint8_t> rows_of(int slot, int width, int height) {
  std::vector<uint8_t> all;
  std::vector<uint8_t> row(1 << 20);
  for (int r = 0; r < height; ++r) {
    int n = IMGLOW_get_raster(slot, row.data(), r, 0);
    if (n < width * 3) fail("row not readable", 0, r);
    all.insert(all.end(), row.begin(), row.begin() + width * 3);
  }
  return all;
}

void round_trip(int slot, const Writer &w, int width, int height, int bits) {
  int bytes = 0, error = 0;
  void *saved = IMG_save_mem(slot, 0, 0, w.code, &bytes, &error);
  if (!saved) return;
  if (bytes <= 0 || size_t(bytes) > IMGLOW_global_size(saved)) fail("byte count", w.code, bytes);
  void *again = block_of(saved, size_t(bytes));
  IMGLOW_global_free(saved);
  if (!again) return;
  const int back = IMG_decompress_bitmap_mem(again, 0);
  // Detection takes "%PDF" anywhere in the first block for a PDF document,
  // before any other signature: compressed rows may hold those bytes.
  const bool taken_for_pdf = back < 0 && IMGLOW_get_filetype_mem(again) == kPdfType;
  mem_free(again);
  if (taken_for_pdf) return;
  if (back < 0) fail("its file does not decode", w.code, back);
  int w2 = 0, h2 = 0, bits2 = 0;
  IMG_bitmap_info(back, &w2, &h2, &bits2);
  if (w2 != width || (h2 != height && !(w.may_double_rows && h2 == 2 * height))) {
    std::fprintf(stderr, "%d x %d became %d x %d\n", width, height, w2, h2);
    fail("size changed", w.code, bits);
  }
  if (w.keeps_24_bit_rows && bits == 24 && bits2 == 24 &&
      rows_of(slot, width, height) != rows_of(back, width, height))
    fail("rows changed", w.code, bits);
  IMG_delete_bitmap(back);
}

// The image as a page of its own: page text with the image, written as a
// PDF document into a block. What the writer says it wrote must be a whole
// PDF file.
void pdf_document(const uint8_t *data, size_t size) {
  void *block = block_of(data, size);
  if (!block) return;
  char *text = nullptr;
  int length = 0;
  const int rc = IMGLOW_extract_text_mem(block, &text, &length, 0);
  mem_free(block);
  if (rc < 0 || !text || length <= 0) {
    if (text) IMGLOW_global_free(text);
    return;
  }
  const size_t room = size_t(length) * 2 + (1 << 16);
  void *out = mem_alloc(room);
  if (out) {
    const int written = IMG_save_document_mem(out, text, IMG_DOCUMENT_PDFA);
    if (written > 0) {
      const char *pdf = static_cast<const char *>(out);
      if (size_t(written) > room || std::memcmp(pdf, "%PDF-", 5) != 0) fail("no PDF header", 59, written);
      const char *tail = pdf + written - (written < 32 ? written : 32);
      if (!memmem(tail, size_t(pdf + written - tail), "%%EOF", 5)) fail("no PDF trailer", 59, written);
    }
    mem_free(out);
  }
  IMGLOW_global_free(text);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size == 0 || size > (1 << 18)) return 0;
  IMGLOW_set_decomp_reduction(0);
  IMGLOW_set_decompsize(0, 0);
  IMGLOW_set_decomp_rect(0, 0, 0, 0);
  if (!small_image(data, size)) return 0;
  void *block = block_of(data, size);
  if (!block) return 0;
  const int slot = IMG_decompress_bitmap_mem(block, 0);
  mem_free(block);
  if (slot < 0) return 0;
  int width = 0, height = 0, bits = 0;
  IMG_bitmap_info(slot, &width, &height, &bits);
  if (small(width, height))
    for (const Writer &w : kWriters) round_trip(slot, w, width, height, bits);
  IMG_delete_bitmap(slot);
  pdf_document(data, size);
  return 0;
}
