// Test slots built from small netpbm images at a chosen depth, and their
// pixels read back as RGB, top row first.
#pragma once

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/memory.h"
#include "core/run_rows.h"
#include "core/slot.h"
#include "imaging/geometry/slot_pixels.h"
#include "korvex.h"

// Own namespace: other test files have helpers of the same names.
namespace pixtest {

struct Pnm {
  int width = 0, height = 0;
  std::vector<uint8_t> rgb;  // three bytes per pixel, top row first
  uint8_t grey(int x, int y) const { return rgb[3 * (size_t(y) * width + x)]; }
  const uint8_t *at(int x, int y) const { return &rgb[3 * (size_t(y) * width + x)]; }
};

inline std::string pixel_data(const std::string &name) {
  return std::string(KORV_TEST_DATA) + "/pixel/" + name;
}

// Binary PBM, PGM (maxval 255) or PPM.
inline bool read_pnm(const std::string &path, Pnm *out) {
  FILE *f = std::fopen(path.c_str(), "rb");
  if (!f) return false;
  char magic[3] = {};
  int maxval = 1;
  bool ok = std::fscanf(f, "%2s %d %d", magic, &out->width, &out->height) == 3;
  const int kind = magic[1] - '0';
  if (ok && kind != 4) ok = std::fscanf(f, "%d", &maxval) == 1;
  std::fgetc(f);
  ok = ok && kind >= 4 && kind <= 6 && out->width > 0 && out->height > 0;
  if (ok) {
    const int w = out->width, h = out->height;
    out->rgb.assign(size_t(w) * h * 3, 0);
    const size_t line = kind == 4 ? (w + 7) / 8 : size_t(w) * (kind == 5 ? 1 : 3);
    std::vector<uint8_t> row(line);
    for (int y = 0; ok && y < h; ++y) {
      ok = std::fread(row.data(), 1, line, f) == line;
      for (int x = 0; ok && x < w; ++x) {
        uint8_t *p = &out->rgb[3 * (size_t(y) * w + x)];
        if (kind == 4) {
          p[0] = p[1] = p[2] = (row[x / 8] & (0x80 >> (x % 8))) ? 0 : 255;
        } else if (kind == 5) {
          p[0] = p[1] = p[2] = row[x];
        } else {
          std::memcpy(p, &row[3 * x], 3);
        }
      }
    }
  }
  std::fclose(f);
  return ok;
}

// A packed slot of `bits` depth holding the image: 1-bit black/white, 4-bit
// grey / 17 over a 16-level ramp, 8-bit grey over the grey ramp, 16-bit grey
// in the high byte, 24-bit BGR, 32-bit BGR with the fourth byte 0x5A
// (compression 200).
inline int make_slot(const Pnm &img, int bits) {
  const int w = img.width, h = img.height;
  const int32_t bpl = dib_bytes_per_line(w, bits), pal = dib_palette_bytes(bits);
  const size_t bytes = IMG_HEADER_BYTES + pal + size_t(bpl) * h;
  auto *dib = static_cast<BitmapHeaderBlock *>(mem_alloc_image(bytes));
  std::memset(dib, 0, bytes);
  dib->size = IMG_HEADER_BYTES;
  dib->width = w;
  dib->height = h;
  dib->planes = 1;
  dib->bits = int16_t(bits);
  dib->compression = bits == 32 ? IMG_COMPRESSION_BGRX : 0;
  dib->image_size = uint32_t(bpl) * h;
  dib->x_resolution = 200;
  dib->y_resolution = 100;
  const int levels = bits == 1 ? 2 : bits == 4 ? 16 : bits <= 16 ? 256 : 0;
  for (int i = 0; i < levels; ++i) {
    const uint8_t v = uint8_t(bits == 1 ? 255 * i : bits == 4 ? 17 * i : i);
    dib->palette[i] = PaletteEntry{v, v, v, 0};
  }
  uint8_t *pixels = dib_pixels(dib);
  for (int y = 0; y < h; ++y) {
    uint8_t *row = pixels + size_t(h - 1 - y) * bpl;
    for (int x = 0; x < w; ++x) {
      const uint8_t *p = img.at(x, y);
      switch (bits) {
        case 1: if (p[0]) row[x / 8] |= uint8_t(0x80 >> (x % 8)); break;
        case 4: row[x / 2] |= uint8_t((p[0] / 17) << (x % 2 ? 0 : 4)); break;
        case 8: row[x] = p[0]; break;
        case 16: row[2 * x] = uint8_t(x * 7 + y); row[2 * x + 1] = p[0]; break;
        case 24: row[3 * x] = p[2]; row[3 * x + 1] = p[1]; row[3 * x + 2] = p[0]; break;
        case 32:
          row[4 * x] = p[2]; row[4 * x + 1] = p[1]; row[4 * x + 2] = p[0]; row[4 * x + 3] = 0x5A;
          break;
      }
    }
  }
  return IMG_create_handle_keep(dib);
}

// RGB of every pixel of a slot, top row first (run rows expanded).
inline std::vector<uint8_t> slot_rgb(int handle) {
  ImageSlot *s = slot_get(handle);
  std::vector<uint8_t> out;
  if (!s || !s->dib) return out;
  const int w = s->width, h = s->height, bits = s->dib->bits;
  std::vector<uint8_t> row(size_t(dib_bytes_per_line(w, bits)) + 8);
  for (int y = 0; y < h; ++y) {
    pix_top_row(s, y, row.data());
    for (int x = 0; x < w; ++x) {
      uint8_t rgb[3];
      int index = -1;
      switch (bits) {
        case 1: index = (row[x / 8] >> (7 - x % 8)) & 1; break;
        case 4: index = x % 2 ? row[x / 2] & 15 : row[x / 2] >> 4; break;
        case 8: index = row[x]; break;
        case 16: index = row[2 * x + 1]; break;
        default: {
          const uint8_t *p = &row[size_t(x) * (bits / 8)];
          rgb[0] = p[2], rgb[1] = p[1], rgb[2] = p[0];
        }
      }
      if (index >= 0) {
        const PaletteEntry &e = s->dib->palette[index];
        rgb[0] = e.red, rgb[1] = e.green, rgb[2] = e.blue;
      }
      out.insert(out.end(), rgb, rgb + 3);
    }
  }
  return out;
}

}  // namespace pixtest
