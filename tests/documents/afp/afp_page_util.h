// AFP pages of the tests decoded through the core: rendered into a slot at a
// chosen resolution and depth, or extracted as page text; and small checks
// of the pixels.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "korvex.h"
#include "tests/core/decode_pixels.h"
#include "tests/documents/afp/afp_builder.h"

namespace afp_test {

// The document input settings of AFP for one test, back to the defaults
// (200 dpi, 1 bit) at the end.
struct AfpInput {
  AfpInput(int dpi, int bits) { IMGLOW_set_document_input(dpi, bits, 49); }
  ~AfpInput() { IMGLOW_set_document_input(200, 1, 49); }
};

// A global block holding the bytes (its size is the block's).
inline void *block_of(const Bytes &b) {
  void *block = IMGLOW_global_alloc(b.size());
  if (block) std::memcpy(block, b.data(), b.size());
  return block;
}

// The page decoded into a slot: the slot or the error code.
inline int decode_page(const Bytes &b, int page = 0) {
  void *block = block_of(b);
  const int slot = IMG_decompress_bitmap_mem(block, page);
  IMGLOW_global_free(block);
  return slot;
}

// The page's pixels (empty when it does not decode).
inline RgbImage render(const Bytes &b, int page = 0) {
  const int slot = decode_page(b, page);
  RgbImage img;
  if (slot < 0) return img;
  img = slot_rgb(slot);
  IMG_delete_bitmap(slot);
  return img;
}

// The page text of the page (empty when extraction fails).
inline std::string extract(const Bytes &b, int page = 0) {
  void *block = block_of(b);
  char *text = nullptr;
  int length = 0;
  const int rc = IMGLOW_extract_text_mem(block, &text, &length, page);
  IMGLOW_global_free(block);
  std::string out;
  if (rc >= 0 && text) out.assign(text, size_t(length > 0 ? length : 0));
  if (text) IMGLOW_global_free(text);
  return out;
}

inline uint32_t pixel(const RgbImage &img, int x, int y) {
  const uint8_t *p = img.at(x, y);
  return uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
}
constexpr uint32_t kWhite = 0xFFFFFF, kBlack = 0;

// Pixels of a colour within a rectangle [x0, x1) x [y0, y1).
inline int count(const RgbImage &img, int x0, int y0, int x1, int y1, uint32_t colour) {
  int n = 0;
  for (int y = y0; y < y1 && y < img.height; ++y)
    for (int x = x0; x < x1 && x < img.width; ++x) n += pixel(img, x, y) == colour;
  return n;
}
// Pixels that are not white within a rectangle.
inline int ink(const RgbImage &img, int x0, int y0, int x1, int y1) {
  int n = 0;
  for (int y = y0; y < y1 && y < img.height; ++y)
    for (int x = x0; x < x1 && x < img.width; ++x) n += pixel(img, x, y) != kWhite;
  return n;
}

}  // namespace afp_test
