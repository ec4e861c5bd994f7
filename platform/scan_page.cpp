#include "platform/scan_page.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "codecs/bilevel/ccitt_encode.h"
#include "core/memory.h"
#include "core/stream.h"
#include "korvex.h"
#include "platform/platform.h"

namespace {

constexpr int kLargestSide = 1 << 20;

int palette_entries(int bits) { return bits == 1 ? 2 : bits == 8 ? 256 : 0; }

int32_t per_metre(double dpi) { return int32_t(std::lround(dpi / 0.0254)); }

// Header and palette of a page.
void fill_header(const ScanPage &page, BitmapHeaderBlock *h) {
  h->size = IMG_HEADER_BYTES;
  h->width = page.width;
  h->height = page.height;
  h->planes = 1;
  h->bits = int16_t(page.bits);
  h->compression = 0;
  h->image_size = uint32_t(page.stride) * uint32_t(page.height);
  h->x_resolution = per_metre(page.x_dpi);
  h->y_resolution = per_metre(page.y_dpi);
  const int entries = palette_entries(page.bits);
  h->colours_used = uint32_t(entries);
  for (int i = 0; i < entries; ++i) {
    const uint8_t v = uint8_t(page.bits == 1 ? 255 * i : i);
    h->palette[i] = PaletteEntry{v, v, v, 0};
  }
}

size_t bitmap_bytes(const ScanPage &page) {
  return IMG_HEADER_BYTES + 4 * size_t(palette_entries(page.bits)) +
         size_t(page.stride) * size_t(page.height);
}

// Bottom-up copy of the rows behind the header and palette.
void copy_rows_bottom_up(const ScanPage &page, uint8_t *to) {
  for (int y = 0; y < page.height; ++y)
    std::memcpy(to + size_t(page.height - 1 - y) * page.stride,
                page.rows.data() + size_t(y) * page.stride, size_t(page.stride));
}

int page_row(SaveFrame *frame, uint8_t *buffer, int row, int length) {
  std::memcpy(buffer, frame->rows + size_t(row) * frame->bytes_per_line, size_t(length));
  return 0;
}

}  // namespace

int scan_page_stride(int width, int bits) {
  return int((int64_t(width) * bits + 31) / 32 * 4);
}

bool scan_page_shape(ScanPage *page, int width, int height, int bits) {
  if (width <= 0 || height <= 0 || width > kLargestSide || height > kLargestSide ||
      (bits != 1 && bits != 8 && bits != 24))
    return false;
  const size_t stride = size_t(scan_page_stride(width, bits));
  if (stride * size_t(height) > plat_global_max_size() / 2) return false;
  page->width = width;
  page->height = height;
  page->bits = bits;
  page->stride = int(stride);
  page->rows.assign(stride * size_t(height), 0);
  return true;
}

void *scan_page_bitmap(const ScanPage &page) {
  auto *block = static_cast<uint8_t *>(plat_global_alloc_zeroed(bitmap_bytes(page), true));
  if (!block) return nullptr;
  BitmapHeaderBlock header{};
  fill_header(page, &header);
  const size_t head = IMG_HEADER_BYTES + 4 * size_t(palette_entries(page.bits));
  std::memcpy(block, &header, head);
  copy_rows_bottom_up(page, block + head);
  return block;
}

bool scan_page_group4(const ScanPage &page, std::vector<uint8_t> *out) {
  if (page.bits != 1) return false;
  BitmapHeaderBlock header{};
  fill_header(page, &header);
  SaveFrame frame{};
  frame.rows = const_cast<uint8_t *>(page.rows.data());
  frame.bytes_per_line = page.stride;
  frame.height = page.height;
  frame.crop_width = page.width;
  frame.crop_height = page.height;
  StreamRecord *s = stream_open_growable(4096, 1 << 16);
  if (!s) return false;
  const bool ok = ccitt_encode_g4(s, &header, page_row, &frame, 0, CCITT_OUTPUT_G4) >= 0;
  if (ok) out->assign(s->block, s->block + stream_size(s));
  mem_free(s->block);
  stream_open(s, 0, 0);
  return ok;
}

bool scan_page_write_bmp(const ScanPage &page, const std::string &path) {
  const size_t head = IMG_HEADER_BYTES + 4 * size_t(palette_entries(page.bits));
  const size_t total = 14 + bitmap_bytes(page);
  if (total > 0x7fffffff) return false;
  std::vector<uint8_t> file(total, 0);
  const uint32_t size32 = uint32_t(total), offset = uint32_t(14 + head);
  file[0] = 'B';
  file[1] = 'M';
  std::memcpy(&file[2], &size32, 4);
  std::memcpy(&file[10], &offset, 4);
  BitmapHeaderBlock header{};
  fill_header(page, &header);
  std::memcpy(&file[14], &header, head);
  copy_rows_bottom_up(page, &file[offset]);
  FILE *f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  const bool ok = std::fwrite(file.data(), 1, file.size(), f) == file.size();
  return std::fclose(f) == 0 && ok;
}
