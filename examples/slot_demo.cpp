// Creates a 24-bit slot, paints a gradient into it, writes the image as a
// Windows bitmap file through a growable memory stream, then reads the
// bytes back into a second slot and checks that the pixels survived.
//
//   slot_demo [output.bmp]
#include <cstdio>
#include <cstring>

#include "core/memory.h"
#include "core/slot.h"
#include "core/stream.h"
#include "korvex.h"

namespace {

constexpr int kWidth = 64, kHeight = 48;

int make_gradient_slot() {
  BitmapHeaderBlock header{};
  header.size = 40;
  header.width = kWidth;
  header.height = kHeight;
  header.planes = 1;
  header.bits = 24;
  header.x_resolution = header.y_resolution = 96;
  int slot = IMG_create_handle_shell(&header);
  if (slot < 0) return slot;
  int w, h, bits;
  auto *dib = reinterpret_cast<BitmapHeaderBlock *>(IMG_bitmap_info(slot, &w, &h, &bits));
  uint8_t *rows = dib_pixels(dib);
  const int bpl = dib_bytes_per_line(w, bits);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      uint8_t *px = rows + (h - 1 - y) * bpl + 3 * x;  // rows are stored bottom-up
      px[0] = uint8_t(255 * x / (w - 1));
      px[1] = uint8_t(255 * y / (h - 1));
      px[2] = 128;
    }
  return slot;
}

void put32(uint8_t *p, uint32_t v) { std::memcpy(p, &v, 4); }

// File header, then the slot's header and rows, into a growable stream.
int write_bitmap_file(int slot, StreamRecord *s) {
  int w, h, bits;
  auto *dib = reinterpret_cast<BitmapHeaderBlock *>(IMG_bitmap_info(slot, &w, &h, &bits));
  const uint32_t pixels = uint32_t(dib_bytes_per_line(w, bits)) * h;
  uint8_t file_header[14] = {'B', 'M'};
  put32(file_header + 2, 14 + 40 + pixels);
  put32(file_header + 10, 14 + 40);
  if (stream_write(s, file_header, 14) != 14) return IMG_ERR_WRITE;
  BitmapHeaderBlock info;
  std::memcpy(&info, dib, 40);
  info.x_resolution = dib->x_resolution * 10000 / 254;  // the file counts dots per metre
  info.y_resolution = dib->y_resolution * 10000 / 254;
  if (stream_write(s, &info, 40) != 40) return IMG_ERR_WRITE;
  if (stream_write(s, dib_pixels(dib), int(pixels)) != int(pixels)) return IMG_ERR_WRITE;
  return 0;
}

}  // namespace

int main(int argc, char **argv) {
  const char *out = argc > 1 ? argv[1] : "slot_demo.bmp";
  int slot = make_gradient_slot();
  if (slot < 0) return std::fprintf(stderr, "slot: %d\n", slot), 1;

  StreamRecord *s = stream_open_growable(4096, 4096);
  if (!s || write_bitmap_file(slot, s) < 0) return std::fprintf(stderr, "write failed\n"), 1;
  const int64_t size = stream_size(s);

  FILE *f = std::fopen(out, "wb");
  if (!f || std::fwrite(s->block, 1, size_t(size), f) != size_t(size) || std::fclose(f) != 0)
    return std::fprintf(stderr, "cannot write %s\n", out), 1;

  // The packed bitmap behind the file header becomes a new slot.
  void *copy = IMGLOW_global_alloc(size_t(size) - 14);
  std::memcpy(copy, s->block + 14, size_t(size) - 14);
  int again = IMG_create_handle(copy);
  auto *a = reinterpret_cast<BitmapHeaderBlock *>(IMG_bitmap_info(slot, nullptr, nullptr, nullptr));
  auto *b = again >= 0 ? reinterpret_cast<BitmapHeaderBlock *>(
                             IMG_bitmap_info(again, nullptr, nullptr, nullptr))
                       : nullptr;
  const bool same = b && std::memcmp(dib_pixels(a), dib_pixels(b), a->image_size) == 0;
  std::printf("slot %d: %dx%d, %d bits; wrote %s (%lld bytes); copy in slot %d %s\n", slot,
              a->width, a->height, a->bits, out, static_cast<long long>(size), again,
              same ? "matches" : "DIFFERS");

  mem_free(s->block);
  stream_open(s, 0, 0);
  IMGLOW_global_free(copy);
  IMG_delete_bitmap(again);
  IMG_delete_bitmap(slot);
  return same ? 0 : 1;
}
